// The KLF 200 family's text on the status page's settings line of a device.
#include <sys/stat.h>

#include <string>

#include "core/strutil.h"
#include "gateways/klf200_device.h"
#include "gateways/klf200_link.h"

namespace {

std::string remote_text(const klf200_device* d) {
  std::string out = "\tid(";
  for (int ch = 1; ch <= klf200_channels(d); ch++) out += (ch > 1 ? "," : "") + std::to_string(d->scene[ch - 1]);
  return out + ")";
}

std::string node_text(const klf200_device* d) {
  const time_t now = klf200_clock();
  std::string out = "\tid(";
  // An id of 255 leaves the place empty: "id()", or "id(:" followed by the selection.
  if (d->node_id < 255) out += std::to_string(d->node_id);
  const std::string selection = get_nodes(d, -1);
  if (!selection.empty()) out += ":" + selection;
  out += ")";
  if (d->dev_flags & KLF_INVERT) out += " INVERT";
  out += " PRIORITY(" + std::to_string(d->priority[0]) + ")";
  if (d->pli[0] != 0xFFFF) out += " PLI(" + pli_text(d->pli[0], d->lock_time[0], true) + ")";
  // The number is the FP that carries the speed; 0 means the device has none, and the speed is
  // then left out.
  const int speed_parameter = klf200_speed_parameter(d);
  if (klf200_kind_of(d) != KLF_SWITCH && d->speed != 0 && speed_parameter != 0)
    out += " SPEED(" + std::to_string(speed_parameter) + ":" + std::to_string(static_cast<uint16_t>(d->speed)) + ")";
  if (d->poll_mp != 0) out += " POLL_MP_MIN(" + std::to_string(d->poll_mp) + "s)";
  if (d->ontime_end != 0) {
    char text[40];
    // The remaining time can turn negative, because the device timer lets an elapsed on-time wait
    // until the gateway is ready.
    std::snprintf(text, sizeof text, " ontime(%ds:%04X)", static_cast<int>(d->ontime_end - now), d->ontime_restore);
    out += text;
  }
  if (d->dev_flags & KLF_CYCLIC_INFO_MSG) {
    out += " CHECK";
    if (d->status_time) out += " last(" + std::to_string(static_cast<int>(now - d->status_time)) + "s)";
  }
  std::string busy;
  // Each busy slot adds one digit, so slots 1 and 3 show as "S13". This works only while KLF_SLOTS
  // is at most 9.
  for (int s = 1; s <= KLF_SLOTS; s++)
    if (d->session[s - 1]) busy += static_cast<char>('0' + s);
  if (!busy.empty()) out += " S" + busy;
  return out;
}

}  // namespace

void _klf200_list_paramset(device* dev, int sock) {
  klf200_device* d = as_klf200(dev);
  if (!d) return;
  const int kind = klf200_kind_of(d);
  // Relies on the order of the kinds: those after KLF_DIMMER get no text.
  if (kind > KLF_DIMMER) return;
  struct stat st {};
  // write_st is told whether the descriptor is a socket; if fstat fails, it is treated as not
  // being one.
  const int is_socket = fstat(sock, &st) == 0 && S_ISSOCK(st.st_mode) ? 1 : 0;
  const std::string text = kind == KLF_REMOTE ? remote_text(d) : node_text(d);
  write_st(is_socket, sock, "%s", text.c_str());
}
