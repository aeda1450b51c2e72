// Dispatch of a request by its page number "m": the GET page table and the
// POST form table, and the answer to a POST of any other page.
#include <cstdlib>

#include "core/config.h"
#include "core/log.h"
#include "core/strutil.h"
#include "webpages/page_output.h"
#include "webpages/page_server.h"

namespace {

long query_number(const char* name, const std::string& url, bool* present = nullptr) {
  std::optional<std::string> v = get_par(name, url.c_str());
  if (present) *present = v.has_value();
  return v ? std::strtol(v->c_str(), nullptr, 10) : 0;
}

}  // namespace

void process_get_request(const page_call& call) {
  if (par_num(P_LOGLEVEL) > 1)
    ddprintf("process_get_request(%s,%s,%s,%d)\n", call.host.c_str(), call.url.c_str(), call.path.c_str(), call.sock);
  bool has_m = false, has_lines = false;
  const long m = query_number("m", call.url, &has_m);
  query_number("lines", call.url, &has_lines);
  if (!has_m && !has_lines) return;
  for (int i = 0; i < get_page_count; i++) {
    const get_page& p = get_pages[i];
    if (m >= p.first && m <= p.last) {
      p.answer(call, static_cast<int>(m));
      return;
    }
  }
}

void process_post_request(const page_call& call, std::string& body) {
  if (par_num(P_LOGLEVEL) > 1)
    ddprintf("process_post_request(%s,%s,%s,%d) (%u)\n", call.host.c_str(), call.url.c_str(), call.path.c_str(),
             call.sock, static_cast<unsigned>(body.size()));
  const long m = query_number("m", call.url);
  for (int i = 0; i < post_form_count; i++) {
    if (post_forms[i].m == m) {
      post_forms[i].answer(call, body);
      return;
    }
  }
  send_http_header(call.sock, 404);
}
