// Dispatch of a request by its page number "m": the GET page table and the
// POST form table, and the answer to a POST of any other page. The page
// number is read once (core/page_number.h); an "m" that is not a plain
// decimal within range is answered 400.
#include "core/config.h"
#include "core/log.h"
#include "core/page_number.h"
#include "core/strutil.h"
#include "webpages/page_output.h"
#include "webpages/page_server.h"

namespace {

// The request's page field; false when it was malformed and answered 400.
bool read_page(const page_call& call, page_field& m) {
  m = read_page_field(call.url.c_str());
  if (m.state != page_field::malformed) return true;
  send_http_header(call.sock, 400);
  return false;
}

}  // namespace

void process_get_request(const page_call& call) {
  if (par_num(P_LOGLEVEL) > 1)
    ddprintf("process_get_request(%s,%s,%s,%d)\n", call.host.c_str(), call.url.c_str(), call.path.c_str(), call.sock);
  page_field m;
  if (!read_page(call, m)) return;
  if (m.state == page_field::absent && !get_par("lines", call.url.c_str())) return;
  for (int i = 0; i < get_page_count; i++) {
    const get_page& p = get_pages[i];
    if (m.value >= p.first && m.value <= p.last) {
      p.answer(call, m.value);
      return;
    }
  }
}

void process_post_request(const page_call& call, std::string& body) {
  if (par_num(P_LOGLEVEL) > 1)
    ddprintf("process_post_request(%s,%s,%s,%d) (%u)\n", call.host.c_str(), call.url.c_str(), call.path.c_str(),
             call.sock, static_cast<unsigned>(body.size()));
  page_field m;
  if (!read_page(call, m)) return;
  for (int i = 0; i < post_form_count; i++) {
    if (m.state == page_field::number && post_forms[i].m == m.value) {
      post_forms[i].answer(call, body);
      return;
    }
  }
  send_http_header(call.sock, 404);
}
