// Universal devices on arbitrary patterns and lines: the first byte picks the
// kind and REG_MATCH, then three patterns and a line separated by newlines.
// Patterns are compiled through the setter as the controller sets them, the
// line goes through the family's receiver; no input may crash, hang or leave
// a pattern compiled that its bits do not name.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/serial_iface.h"
#include "gateways/gateways.h"
#include "gateways/universal_device.h"
#include "gateways/universal_match.h"
#include "registry/events.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

std::vector<std::string> split(const std::string& s, size_t parts) {
  std::vector<std::string> out;
  size_t at = 0;
  while (out.size() + 1 < parts) {
    const size_t nl = s.find('\n', at);
    if (nl == std::string::npos) break;
    out.push_back(s.substr(at, nl - at));
    at = nl + 1;
  }
  out.push_back(s.substr(at));
  while (out.size() < parts) out.emplace_back();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static serial_interface port;
  port.fd = -1;
  const uint8_t mode = data[0];
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::vector<std::string> f = split(rest, 4);

  device* dev = add_universal_device(UNIV_TYPE, 1, std::to_string(mode % 11).c_str(), "CHANNELS=1");
  check(dev != nullptr);
  dev->type = UNIV_TYPE;  // the factory's part
  dev->serial = 1;
  universal_device* d = universal_of(dev);
  check(d != nullptr);
  _set_universal_parameter(d, 1, "REG_MATCH", (mode & 0x80) ? "1" : "0");
  _set_universal_parameter(d, 1, "RCV_SHORT", f[0].c_str());
  _set_universal_parameter(d, 1, "RCV_LONG", f[1].c_str());
  _set_universal_parameter(d, 1, "RCV_2", f[2].c_str());
  check(d->chan[0].rcv_short.size() <= UNIV_PATTERN_MAX);
  process_universal_received(f[3].c_str(), &port, d);
  // The prefix test agrees with its definition.
  int agreed = 0;
  const bool hit = universal_prefix_match(f[0].c_str(), f[3].c_str(), &agreed);
  check(!hit || agreed == static_cast<int>(std::strlen(f[0].c_str())));
  rpc_events.clear();
  _delete_universal_device(d);
  check((d->chan[0].pattern_state & (UPAT_SHORT | UPAT_LONG | UPAT_THIRD)) == 0);
  delete d;
  return 0;
}
