// The status page's sections on the controller link, the uptimes and the
// system: memory, CPU, kernel, the controller's processes, the location and
// the sun, duty cycle, children, file systems, the daemon's internals.
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "core/children.h"
#include "core/config.h"
#include "core/daemon.h"
#include "core/sun.h"
#include "core/sysvalues.h"
#include "core/tcp_handlers.h"
#include "core/url_userinfo.h"
#include "registry/ccu_calls.h"
#include "registry/device.h"
#include "registry/rpc_receivers.h"
#include "webpages/page_capture.h"
#include "webpages/page_output.h"
#include "webpages/status_page.h"

namespace {

// Reports on the controller link, the uptimes and the machine, reading globals and system values
// at the moment of the call. The sections do not depend on one another; their order on the page is
// set by the caller. Short lines are formatted here and sent directly, while longer lists come
// from functions elsewhere whose output passes through send_captured. Some values that cannot be
// had drop their line, others get a substitute such as an empty text or 0.
constexpr double SUN_HORIZON = -0.833333333333333;

// A negative span counts as 0. 93784 seconds become 1 day and 02:03:04, the hours being 26 modulo
// 24.
std::string duration_text(long seconds) {
  char buf[64];
  if (seconds < 0) seconds = 0;
  std::snprintf(buf, sizeof buf, " %3ld Tag(e) %02ld:%02ld:%02ld", seconds / 86400, seconds / 3600 % 24,
                seconds / 60 % 60, seconds % 60);
  return buf;
}

// " QovD.SunRiseTime(...)" of a result of sun_elevation.
std::string sun_time(const char* name, int minutes) {
  char buf[64];
  // This test must precede the one for negative values, which would turn -1440 into "-1 00:00".
  // Minutes count from midnight of the day asked for: 1500 becomes "+1 01:00" and -30 becomes "-1
  // 23:30".
  if (minutes <= -1440) {
    std::snprintf(buf, sizeof buf, " QovD.%s(none)", name);
    return buf;
  }
  const char* prefix = "";
  if (minutes >= 1440) {
    minutes -= 1440;
    prefix = "+1 ";
  } else if (minutes < 0) {
    minutes += 1440;
    prefix = "-1 ";
  }
  std::snprintf(buf, sizeof buf, " QovD.%s(%s%02d:%02d)", name, prefix, minutes / 60, minutes % 60);
  return buf;
}

}  // namespace

void write_status_controller(const page_call& call) {
  const int sock = call.sock;
  std::string out;
  // With a script port of 0 no connection line is written, neither green nor red.
  if (hm_scriptport) {
    page_printf(sock, "  <span style='color:%s'>%s mit HomeMatic-CCU %s:%hu verbunden!</span>\n\n",
                canconnecthm ? "green" : "red", canconnecthm ? "Erfolgreich" : "Nicht",
                html_escape(par(P_HM_HOST)).c_str(), hm_scriptport);
  }
  bool logic = false;
  for (const rpc_receiver& r : init_list) {
    // Read-only callers see this page: the url without its user-info.
    const std::string url = html_escape(mask_url_userinfo(r.url));
    // One receiver recognised as the logic layer is enough to suppress the red line after the
    // loop; other receivers are listed but do not count.
    if (is_logic_layer(r)) {
      logic = true;
      out += "  <span style='color:green'>als RPC-Server(INIT) von HomeMatic-CCU (" + url + ") angefordert!</span>\n";
    } else {
      out += "  als RPC-Server(INIT) von " + html_escape(r.host) + ":" + std::to_string(r.port) + " (" + url +
             ") angefordert!\n";
    }
  }
  if (!logic) out += "  <span style='color:red'>Nicht als RPC-Server von der CCU angefordert!</span>\n";
  if (!init_list.empty()) out += "\n";
  page_send(sock, out);
}

void write_status_uptimes(int sock) {
  // The start time is looked up on the first call and kept for later pages. It must count from the
  // same origin as get_uptime, because the two are subtracted below.
  static const long started = get_starttime_pid(getpid());
  const long uptime = get_uptime();
  // The padding lines up the two uptime rows around a version six characters wide. A CCU version
  // of 8 characters puts two spaces in this row, one of 4 puts two in the next. Comparing before
  // subtracting keeps the unsigned size from wrapping.
  std::string pad(CCU_version.size() > 6 ? CCU_version.size() - 6 : 0, ' ');
  page_printf(sock, "  QovD-Uptime(%s):%s%s, %d Bytes belegt, Compiled %s %s\n", QOVD_VERSION, pad.c_str(),
              duration_text(uptime - started).c_str(), static_cast<int>(mallinfo2().uordblks), __DATE__, __TIME__);
  pad.assign(CCU_version.size() < 6 ? 6 - CCU_version.size() : 0, ' ');
  std::optional<std::string> load = get_loadavg(1, nullptr, nullptr, nullptr, nullptr);
  const uint16_t cpu = get_cpu_load();
  // Readings of 65534 and 65535 show as 0.0. Otherwise the top bit is dropped and the rest counts
  // tenths of a percent, so both 123 and 32891 print 12.3.
  const double cpu_percent = cpu >= 65534 ? 0.0 : (cpu & 0x7FFF) / 10.0;
  page_printf(sock, "  CCU-Uptime(%s): %s%s, <b>load-average: %s</b>, <b>10s-cpu-load: %.1f%%</b>\n",
              html_escape(CCU_version).c_str(), pad.c_str(), duration_text(uptime).c_str(),
              html_escape(load.value_or("")).c_str(), cpu_percent);
}

void write_status_system(int sock) {
  uint32_t total = 0, free_kb = 0, cached = 0, available = 0;
  const int known = get_mem_status(&total, &free_kb, &cached, &available);
  // Bits 1, 2 and 4 must all be set for the line to appear, and bit 8 adds the available memory: 7
  // prints the line without it, 15 with it. Used is simply total minus free, so it is not reduced
  // by the cached amount.
  if ((known & 7) == 7) {
    page_printf(sock, "  Speicher:  Total %uk  Used %uk  Free %uk  (Cached %uk)", total, total - free_kb, free_kb,
                cached);
    if (known & 8) page_printf(sock, "  <b>Available %uk</b>", available);
    page_send(sock, "\n");
  }
  send_captured(sock, write_cpuinfo);
  send_captured(sock, write_linuxversion);
  page_printf(sock, "  aktive CCU-Prozesse: ReGaHss(%hd) rfd(%hd) hs485d(%hd) java(%hd)\n",
              static_cast<short>(get_proc("/proc", "(ReGaHss")), static_cast<short>(get_proc("/proc", "(rfd)")),
              static_cast<short>(get_proc("/proc", "(hs485d)")), static_cast<short>(get_proc("/proc", "(java)")));
  // Real latitudes end at 90, so a value of 100 or more leaves out the map link and the sun times.
  if (latitude < 100) {
    const time_t now = time(nullptr);
    tm lt{};
    localtime_r(&now, &lt);
    // tm counts years from 1900 and months from 0, while the page and sun_elevation get the
    // calendar numbers: 124 and 0 become 2024 and 1. The day is the local one.
    const int16_t y = static_cast<int16_t>(lt.tm_year + 1900), mo = static_cast<int16_t>(lt.tm_mon + 1),
                  d = static_cast<int16_t>(lt.tm_mday);
    page_printf(sock,
                "  <a href='https://maps.google.com/maps?q=%f,%f' target='_blank'>"
                "system.Latitude(%f) system.Longitude(%f)</a> - %02d.%02d.%04d",
                latitude, longitude, latitude, longitude, d, mo, y);
    // The last argument selects the event, 0 for sunrise and 1 for sunset.
    page_send(sock, sun_time("SunRiseTime", sun_elevation(latitude, longitude, y, mo, d, SUN_HORIZON, 0)) +
                        sun_time("SunSetTime", sun_elevation(latitude, longitude, y, mo, d, SUN_HORIZON, 1)) + "\n");
  }
  send_captured(sock, write_dutycycle);
  page_send(sock, "\n");
  send_captured(sock, list_child_pgids);
  send_captured(sock, write_df);
  page_send(sock, "\n");
}

void write_status_internals(int sock) {
  if (par_num(P_INTERNAL) <= 0) return;
  send_captured(sock, list_tcphandler_table);
  int devices = 0, outdated = 0;
  for (const device* d = device_list; d; d = d->next) {
    devices++;
    // A device without a version of its own is compared with the fallback, and one without a
    // firmware entry counts as outdated. The line below prints outdated before total, so 2 of 10
    // reads 2/10.
    const char* version = d->version ? d->version : DEVICE_FALLBACK_VERSION;
    if (!d->firmware || *d->firmware != version) outdated++;
  }
  page_printf(sock, "  Device-Firmware[%ds]%s: %hd/%hd\n\n", 1, query_firmwareversion > 1 ? " (updating)" : "",
              static_cast<short>(outdated), static_cast<short>(devices));
}

void write_status_mac(int sock) {
  std::string out = "  CCU-MAC:    ";
  char byte[8];
  for (int i = 0; i < 6; i++) {
    // The first byte is preceded by a space and the others by a colon, so bytes 10 and 27 begin
    // the address as 0A:1B.
    std::snprintf(byte, sizeof byte, "%c%02X", i ? ':' : ' ', my_mac[i]);
    out += byte;
  }
  page_send(sock, out + "\n");
}
