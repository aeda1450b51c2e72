// The node requests of channel 1 besides the level commands: MODE,
// SET_LIMIT, GET_LIMIT, WINK, INSTALL_TEST and REBOOT.
#include <syslog.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/strutil.h"
#include "gateways/klf200_device.h"
#include "gateways/klf200_link.h"
#include "registry/param_values.h"

namespace {

// The result has at least one entry, even for an empty value, so callers may read f[0] unchecked.
// Blanks before a field are skipped but those after it are kept, so "5 ,1" yields "5 ", which
// number_of refuses.
std::vector<std::string> fields(const char* value) {
  std::vector<std::string> out;
  const char* p = value;
  for (;;) {
    while (*p == ' ') p++;
    const char* comma = std::strchr(p, ',');
    out.emplace_back(p, comma ? comma : p + std::strlen(p));
    if (!comma) return out;
    p = comma + 1;
  }
}

// A decimal number, or 'x' with hex digits (at most `digits` of them); none
// for anything else.
std::optional<long> number_of(const std::string& text, size_t digits) {
  if (text.empty()) return std::nullopt;
  const bool hex = text[0] == 'x';
  const std::string body = hex ? text.substr(1) : text;
  const char* allowed = hex ? "0123456789abcdefABCDEF" : "0123456789";
  // Nine decimal digits fit a 32-bit long, so strtol cannot overflow; the caller's limit applies
  // to hex digits only.
  if (body.empty() || body.size() > (hex ? digits : 9) || body.find_first_not_of(allowed) != std::string::npos)
    return std::nullopt;
  return std::strtol(body.c_str(), nullptr, hex ? 16 : 10);
}

void put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v & 0xFF));
}

// Slots are numbered from 1. Recording the session here, before the request is written, means a
// reply can be matched as soon as it arrives.
uint16_t start_session(klf200_device* d, int slot) {
  const uint16_t session = next_klf200_session();
  d->session[slot - 1] = session;
  return session;
}

// Session, originator 8 and priority: the head of the commanding requests.
std::vector<uint8_t> command_head(klf200_device* d, int slot) {
  std::vector<uint8_t> data;
  put16(data, start_session(d, slot));
  data.push_back(8);
  data.push_back(klf200_priority(d));
  return data;
}

void issue(serial_interface* iface, uint16_t command, const std::vector<uint8_t>& data) {
  const std::vector<uint8_t> request = klf200_packet(command, data);
  if (!write_klf200(iface, request.data(), KLF200_TRACE, 1)) refuse_set_value("KLF200 command not sent");
}

void parameter_error(serial_interface* iface, const klf200_device* d, const char* name, const char* value) {
  write_syslog(LOG_ERR, "KLF200(%s): QOV%02d%05d:%d.%s (%s) parameter error!", iface->tty, d->type, d->serial, 1, name,
               value);
}

void mode(serial_interface* iface, klf200_device* d, const char* value) {
  const std::vector<std::string> f = fields(value);
  // Missing or unreadable fields count as 0, so MODE with an empty value still sends a request.
  const long number = number_of(f[0], 2).value_or(0);
  const long parameter = f.size() > 1 ? number_of(f[1], 2).value_or(0) : 0;
  std::vector<uint8_t> data = command_head(d, SLOT_MODE);
  data.push_back(static_cast<uint8_t>(number));
  data.push_back(static_cast<uint8_t>(parameter));
  // The node list comes before the lock part here, whereas SET_LIMIT puts it directly after the
  // head and has no lock part. The order is the layout of each request.
  klf200_index_array(d, data);
  klf200_lock_part(d, data);
  issue(iface, GW_MODE_SEND_REQ, data);
}

// A limit: decimal, or 'x' with two or four hex digits; any other text
// leaves the limit unchanged (0xD400).
uint16_t limit_of(const std::string& text) {
  const std::optional<long> v = number_of(text, 4);
  // The lengths include the 'x': "xC8" and "xC800" are taken, while "x1" and "x123" leave the
  // limit as it is.
  if (!v || *v > 0xFFFF || (text[0] == 'x' && text.size() != 3 && text.size() != 5)) return MP_KEEP;
  return static_cast<uint16_t>(*v);
}

// The limitation time code: seconds, or u (unlimited), m (clear this
// master's limitation), a (clear all).
std::optional<uint8_t> limit_time_of(const std::string& text) {
  if (text == "u") return 253;
  if (text == "m") return 254;
  if (text == "a") return 255;
  // A hex limit of 0 digits makes number_of refuse every 'x' form, so times are decimal only.
  const std::optional<long> t = number_of(text, 0);
  if (!t) return std::nullopt;
  if (*t <= 44) return 0;
  // Steps of 30 seconds, rounded to the nearest: code 0 stands for 30 s and code 1 for 60 s. So 45
  // to 74 give 1, 75 gives 2 and 7604 gives 252, the highest code below the three special ones.
  if (*t <= 7604) return static_cast<uint8_t>((*t - 15) / 30);
  return 252;
}

void set_limit(serial_interface* iface, klf200_device* d, const char* value) {
  const std::vector<std::string> f = fields(value);
  // All four fields must be present, though the two limits may be empty. With any other count both
  // results stay empty and the value is refused below.
  const std::optional<long> parameter = f.size() == 4 ? number_of(f[0], 2) : std::nullopt;
  const std::optional<uint8_t> time = f.size() == 4 ? limit_time_of(f[3]) : std::nullopt;
  if (!parameter || *parameter > 255 || !time) {
    parameter_error(iface, d, "SET_LIMIT", value);
    return;
  }
  uint16_t min = limit_of(f[1]);
  const uint16_t max = limit_of(f[2]);
  // When only a maximum is given, the minimum known for that parameter is sent along: "0,,xC800,u"
  // takes mp_min. Parameters above 4 have no stored minimum and keep MP_KEEP.
  if (min == MP_KEEP && max != MP_KEEP) {
    if (*parameter == 0)
      min = d->mp_min;
    else if (*parameter <= 4)
      min = d->fp_min[*parameter - 1];
  }
  // The session is taken only after the checks, so a refused value never occupies the slot.
  std::vector<uint8_t> data = command_head(d, SLOT_SET_LIMIT);
  klf200_index_array(d, data);
  data.push_back(static_cast<uint8_t>(*parameter));
  put16(data, min);
  put16(data, max);
  data.push_back(*time);
  issue(iface, GW_SET_LIMITATION_REQ, data);
}

void get_limit(serial_interface* iface, klf200_device* d, const char* value) {
  const std::vector<std::string> f = fields(value);
  const uint8_t parameter = static_cast<uint8_t>(number_of(f[0], 2).value_or(0));
  const long which = f.size() > 1 ? std::strtol(f[1].c_str(), nullptr, 10) : 0;
  for (int type = 0; type <= 1; type++) {
    // Type 0 asks for the minimum and type 1 for the maximum. A second field of 1 asks for the
    // maximum only, 2 or more for both, and 0, a missing or a negative one for the minimum only.
    if ((type == 0 && which == 1) || (type == 1 && which < 1)) continue;
    std::vector<uint8_t> data;
    // Each type has its own slot, so that when both are asked for, the second session does not
    // overwrite the first.
    put16(data, start_session(d, type == 0 ? SLOT_LIMIT_MIN : SLOT_LIMIT_MAX));
    klf200_index_array(d, data);
    data.push_back(parameter);
    data.push_back(static_cast<uint8_t>(type));
    issue(iface, GW_GET_LIMITATION_STATUS_REQ, data);
  }
}

void wink(serial_interface* iface, klf200_device* d, long seconds) {
  // Winking addresses the device's own node and ignores any node selection, so without a node
  // there is nothing to send.
  if (d->node_id == KLF_NO_NODE) return;
  std::vector<uint8_t> data = command_head(d, SLOT_WINK);
  data.push_back(1);
  // The field is one byte; clamping turns 300 into 255, where a bare cast would wrap it to 44.
  data.push_back(static_cast<uint8_t>(std::clamp(seconds, 0L, 255L)));
  data.push_back(1);
  data.push_back(d->node_id);
  data.insert(data.end(), KLF_NODES - 1, 0);
  issue(iface, GW_WINK_SEND_REQ, data);
}

void reboot(serial_interface* iface, const klf200_device* d, const char* name) {
  // The reboot concerns the whole gateway, so the packet carries no session, priority or node
  // list.
  const std::vector<uint8_t> request = klf200_packet(GW_REBOOT_REQ);
  const bool sent = send_klf200_packet(iface, request.data(), KLF200_TRACE, 1) != 0;
  write_syslog(sent ? LOG_INFO : LOG_ERR, "KLF200(%s) GW_REBOOT_REQ from QOV%02d%05d:%d.%s%s", iface->tty, d->type,
               d->serial, 1, name, sent ? "" : " error");
}

}  // namespace

bool klf200_node_request(klf200_device* d, const char* name, const char* value) {
  const bool known = same_text(name, "MODE") || same_text(name, "SET_LIMIT") || same_text(name, "GET_LIMIT") || same_text(name, "WINK") ||
                     same_text(name, "INSTALL_TEST") || same_text(name, "REBOOT");
  if (!known) return false;
  serial_interface* iface = klf200_ready_interface();
  // True means that the name belongs to this function, not that a request went out.
  if (!iface) return true;
  if (same_text(name, "REBOOT")) {
    // Returns before the fallback at the end, so a node selection or one-shot setting stays in
    // place for the next request.
    reboot(iface, d, name);
    return true;
  }
  if (same_text(name, "MODE"))
    mode(iface, d, value);
  else if (same_text(name, "SET_LIMIT"))
    set_limit(iface, d, value);
  else if (same_text(name, "GET_LIMIT"))
    get_limit(iface, d, value);
  else
    wink(iface, d, same_text(name, "WINK") ? std::strtol(value, nullptr, 10) : 20);
  // Runs even when SET_LIMIT was refused or WINK had no node, so one-shot settings last for a
  // single attempt.
  klf200_selection_fallback(d);
  return true;
}
