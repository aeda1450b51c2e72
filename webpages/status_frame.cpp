// The status page's frame: the refresh and address choice taken from the
// query, the head with its panel, the body's sections in order, the foot.
#include <cstdlib>
#include <optional>

#include "core/strutil.h"
#include "enocean/dali_bus.h"
#include "gateways/alpha2_device.h"
#include "webpages/page_capture.h"
#include "webpages/page_output.h"
#include "webpages/status_page.h"

// Turns one status request into a page on the caller's socket: the query is read first, then the
// header, the head with its panel, the body and the foot go out in that order. The two globals
// outlive a request, so what one caller chooses also shapes the page the next caller gets.
// dump_status_txt settles them and hands the filter to dump_status_ts, which writes the body.
uint16_t status_refresh = 0;
uint16_t status_filter = 0;

namespace {

// An absent parameter gives nullopt, while text without leading digits gives 0, so callers can
// tell "not sent" from "switched off".
std::optional<long> query_number(const char* name, const std::string& url) {
  std::optional<std::string> v = get_par(name, url.c_str());
  if (!v) return std::nullopt;
  return std::strtol(v->c_str(), nullptr, 10);
}

// An absent parameter leaves the bit as the last request set it.
void set_filter_bit(uint16_t bit, std::optional<long> v) {
  if (!v) return;
  if (*v)
    status_filter |= bit;
  else
    status_filter &= static_cast<uint16_t>(~bit);
}

}  // namespace

void dump_status_txt(const page_call& call, int m) {
  const int sock = call.sock;
  const bool full = m == 15;
  write_page_header(sock);
  const std::optional<long> refresh = query_number("i", call.url);
  const bool refreshing = refresh && *refresh != 0;
  if (refreshing) {
    status_refresh = static_cast<uint16_t>(*refresh);
    // From 0, a parameter missing here counts as off: i=5&a=1 gives filter 1 even if it was 3
    // before.
    status_filter = 0;
  }
  set_filter_bit(1, query_number("a", call.url));
  set_filter_bit(2, query_number("b", call.url));
  if (status_filter == 0) status_filter = 3;

  std::string refresh_line, panel;
  if (refreshing) {
    std::string url = call.url;
    const size_t r = url.find("&r=");
    // The reload address loses r and whatever follows it.
    if (r != std::string::npos) url.resize(r);
    refresh_line = "<META HTTP-EQUIV='Refresh' CONTENT='" + std::to_string(*refresh) + ";URL=" + html_escape(url) + "'>";
    panel = format_block(69, "d", m).value_or("");
  } else if (!full) {
    // The form offers at least 2 seconds, also before a refresh was ever chosen.
    if (status_refresh < 2) status_refresh = 2;
    panel = format_block(70, "ddss", m, static_cast<int>(status_refresh), status_filter & 1 ? " checked" : "",
                         status_filter & 2 ? " checked" : "")
                .value_or("");
  }
  print_block(sock, 8, refresh_line.c_str(), panel.c_str());
  dump_status_ts(call, full, status_filter);
  print_block(sock, 29);
}

void dump_status_ts(const page_call& call, bool full, uint16_t filter) {
  const int sock = call.sock;
  if (full) {
    send_captured(sock, list_alpha2_devices);
    send_captured(sock, list_dali_devices);
    write_status_interfaces(sock);
    write_status_controller(call);
    if (std::optional<std::string> r = get_par("r", call.url.c_str()))
      page_send(sock, "  Diese Web-Seite wurde aufgerufen von: " + html_escape(*r) + "\n\n");
  }
  write_status_uptimes(sock);
  if (full) {
    write_status_system(sock);
    write_status_internals(sock);
    write_status_mac(sock);
    write_status_files(call);
    write_status_access(sock);
    page_send(sock, "  aktuelle Parameter: (* = bei &Auml;nderung Neustart erforderlich)\n\n");
    dump_current_paramset_ts(sock);
    write_status_tty_settings(sock);
    write_status_devices(sock);
  }
  write_status_addresses(sock, filter);
}

void answer_status_page(const page_call& call, int m) { dump_status_txt(call, m); }
