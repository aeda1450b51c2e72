// The parameter reader of the KLF 200 devices, and GET_PARAMETER, which asks
// the gateway for a node's current parameters; the call that reads it waits
// for the answer without holding the loop.
#include <syslog.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/strutil.h"
#include "gateways/klf200_device.h"
#include "gateways/klf200_lists.h"
#include "gateways/klf200_link.h"
#include "registry/rpc_parked.h"

namespace {

char* put(char* buffer, int size, const std::string& text) {
  std::snprintf(buffer, static_cast<size_t>(size), "%s", text.c_str());
  return buffer;
}

// The FPn of a name "FPn", "FPn_MIN" or "FPn_MAX" (1..4), 0 otherwise.
int fp_index(const char* name, const char* suffix) {
  if (std::strncmp(name, "FP", 2) != 0 || name[2] < '1' || name[2] > '4') return 0;
  return std::strcmp(name + 3, suffix) == 0 ? name[2] - '0' : 0;
}

std::string remote_value(klf200_device* d, int16_t channel, const char* name) {
  if (channel == -1) {
    if (same_text(name, "DEVICE")) return d->iface_name;
    if (same_text(name, "CHANNELS")) return std::to_string(klf200_channels(d));
    return "";
  }
  if (channel == 0) {
    if (same_text(name, "STICKY_UNREACH")) return (d->dev_flags & KLF_STICKY_UNREACH) ? "1" : "0";
    if (same_text(name, "UNREACH")) return (d->dev_flags & KLF_UNREACH) ? "1" : "0";
    return "";
  }
  if (channel > 16) return "";
  const int i = channel - 1;
  if (same_text(name, "SCENE")) return std::to_string(d->scene[i]);
  if (same_text(name, "SPEED")) return std::to_string((d->speed >> (2 * i)) & 3);
  if (same_text(name, "PRIORITY")) return std::to_string(d->priority[i]);
  if (same_text(name, "WORKING")) return d->session[i] ? "1" : "0";
  if (same_text(name, "STATUS")) return std::to_string(d->status[i]);
  return "";
}

std::string device_level_value(klf200_device* d, const char* name) {
  if (same_text(name, "DEVICE")) return d->iface_name;
  if (same_text(name, "NODE")) return std::to_string(get_sn_list_idx(TTY_NODE_LIST, d->node_id));
  if (same_text(name, "CYCLIC_INFO_MSG")) return (d->dev_flags & KLF_CYCLIC_INFO_MSG) ? "1" : "0";
  if (same_text(name, "WORKING_LEVEL_UPDATE")) return (d->dev_flags & KLF_NO_LEVEL_UPDATE) ? "0" : "1";
  if (same_text(name, "POLL_MP_MIN")) return std::to_string(d->poll_mp / 60);
  if (same_text(name, "SET_NODES")) return get_nodes(d, -1);
  if (same_text(name, "SPEED")) {
    if (d->speed == 0 || d->speed == 1) return std::to_string(d->speed);
    return d->speed == 25600 ? "2" : d->speed == 51200 ? "3" : "4";
  }
  if (same_text(name, "PRIORITY")) return std::to_string(d->priority[0]);
  if (same_text(name, "PLI")) return pli_text(d->pli[0], d->lock_time[0], false);
  return "";
}

// DIRECTION: 0 at rest, 2 (DOWN) towards larger positions, 1 (UP) towards
// smaller ones; INVERT swaps the two.
int direction(const klf200_device* d) {
  if (d->pos_from == d->pos_to) return 0;
  const bool down = d->pos_from < d->pos_to;
  const bool invert = d->dev_flags & KLF_INVERT;
  return down != invert ? 2 : 1;
}

std::string level_text(const klf200_device* d) {
  const double level = (d->dev_flags & KLF_INVERT) ? d->mp / 51200.0 : (51200.0 - d->mp) / 51200.0;
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", level);
  return text;
}

std::string get_node_parameters(klf200_device* d);

std::string channel_value(klf200_device* d, const char* name) {
  const bool invert = d->dev_flags & KLF_INVERT;
  if (same_text(name, "INVERT")) return invert ? "1" : "0";
  if (same_text(name, "SPEED_PARAMETER")) return std::to_string(klf200_speed_parameter(d));
  if (same_text(name, "SET_NODES")) return get_nodes(d, 1);
  if (same_text(name, "STATE_UNCERTAIN") || same_text(name, "MY_STATUS")) return "0";
  if (same_text(name, "DIRECTION")) return std::to_string(direction(d));
  if (same_text(name, "LEVEL")) return level_text(d);
  if (same_text(name, "STATE")) return (d->mp == 0) != invert ? "1" : "0";
  if (same_text(name, "STATUS")) return std::to_string(d->status[0]);
  if (same_text(name, "MY_STATUS_SET")) return std::to_string(d->my_status_set);
  if (same_text(name, "WORKING")) return d->working ? "1" : "0";
  if (same_text(name, "MP")) {
    d->mp_read_time = klf200_clock();
    return std::to_string(d->mp);
  }
  if (same_text(name, "MP_MIN")) return std::to_string(d->mp_min);
  if (same_text(name, "MP_MAX")) return std::to_string(d->mp_max);
  if (int n = fp_index(name, "")) return std::to_string(d->fp[n - 1]);
  if (int n = fp_index(name, "_MIN")) return std::to_string(d->fp_min[n - 1]);
  if (int n = fp_index(name, "_MAX")) return std::to_string(d->fp_max[n - 1]);
  if (same_text(name, "SPEED")) return std::to_string(d->speed);
  if (same_text(name, "PRIORITY"))
    return std::to_string((d->klf_flags & KF_ONESHOT_PRIORITY) ? d->priority[1] : d->priority[0]);
  if (same_text(name, "PLI"))
    return (d->klf_flags & KF_ONESHOT_PLI) ? pli_text(d->pli[1], d->lock_time[1], false)
                                           : pli_text(d->pli[0], d->lock_time[0], false);
  if (same_text(name, "GET_PARAMETER")) return get_node_parameters(d);
  return "";
}

void not_sent(serial_interface* iface, const klf200_device* d) {
  write_syslog(LOG_ERR, "KLF200(%s) GW_STATUS_REQUEST_REQ sent from QOV%02d%05d:%d.%s%s", iface->tty, d->type,
               d->serial, 1, "GET_PARAMETER", "");
}
void not_answered(const char* tty, const klf200_device* d) {
  write_syslog(LOG_ERR, "KLF200(%s) GW_STATUS_REQUEST_REQ from QOV%02d%05d:%d.%s%s GW_STATUS_REQUEST_NTF missing!",
               tty, d->type, d->serial, 1, "GET_PARAMETER", "");
}

// The gateway has this long to answer a read.
constexpr int READ_ANSWER_MS = 1500;

// A GET_PARAMETER read of one device: the session of its request, until
// when the answer may come, and the answer once it is in. A read that
// cannot wait (outside an RPC call) answers with the last answer that came.
struct node_read {
  uint16_t session = 0;
  long long deadline_ms = 0;
  std::string tty;
  std::optional<std::vector<uint8_t>> answer;
  bool missing_logged = false;
};
std::map<uint64_t, node_read> reads;

uint64_t read_key(const klf200_device* d) { return uint64_t{d->type} << 32 | static_cast<uint32_t>(d->serial); }

long long now_ms() {
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
}

// "MP,FP1,...": positions without a value stay empty between their commas;
// none when the answer is not one for the device's node.
std::optional<std::string> parameters_text(const klf200_device* d, const std::vector<uint8_t>& answer) {
  const uint8_t* a = answer.data();
  if (answer.size() < 62 || a[0] != 62 || a[9] != 1 || a[6] != d->node_id) return std::nullopt;
  std::string values[16];
  bool present[16] = {};
  int highest = -1;
  const int count = a[10] > 17 ? 17 : a[10];
  for (int i = 0, at = 11; i < count && at + 2 < 62; i++, at += 3) {
    const int id = a[at];
    if (id >= 16) continue;
    values[id] = std::to_string(klf200_u16(a, at + 1));
    present[id] = true;
    if (id > highest) highest = id;
  }
  std::string out;
  for (int id = 0; id <= highest; id++) out += (id ? "," : "") + (present[id] ? values[id] : "");
  return out;
}

std::string answered_text(const klf200_device* d, node_read& r) {
  if (r.answer)
    if (const std::optional<std::string> text = parameters_text(d, *r.answer))
      return text->empty() ? "invalid" : *text;
  if (!r.missing_logged) not_answered(r.tty.c_str(), d);
  r.missing_logged = true;
  return "invalid";
}

// Sends the status request of a read; false when it could not be issued.
bool ask_node(serial_interface* iface, klf200_device* d, node_read& r) {
  const uint16_t session = next_klf200_session();
  d->session[SLOT_STATUS - 1] = session;
  std::vector<uint8_t> data = {static_cast<uint8_t>(session >> 8), static_cast<uint8_t>(session), 1, d->node_id};
  data.resize(3 + 20, 0);
  data.insert(data.end(), {1, 0xFF, 0xFF});  // current position, all functional parameters
  const std::vector<uint8_t> request = klf200_packet(GW_STATUS_REQUEST_REQ, data);
  if (write_klf200(iface, request.data(), KLF200_TRACE, 1) == 0) {
    not_sent(iface, d);
    return false;
  }
  r = node_read{};
  r.session = session;
  r.deadline_ms = now_ms() + READ_ANSWER_MS;
  r.tty = iface->tty;
  return true;
}

// The node's functional parameters. Inside a getValue or getParamset the
// request goes out and the call waits for the answer (the loop goes on);
// processed again, it answers with what came within the time.
std::string get_node_parameters(klf200_device* d) {
  if (d->node_id == KLF_NO_NODE) return "";
  const uint64_t key = read_key(d);
  auto it = reads.find(key);
  if (rpc_answer_resumed()) return it == reads.end() ? "invalid" : answered_text(d, it->second);
  serial_interface* iface = klf200_ready_interface();
  if (!iface) return "invalid";
  const bool in_flight = it != reads.end() && !it->second.answer && now_ms() < it->second.deadline_ms;
  if (!rpc_answer_may_wait()) {
    // Nobody can wait here: the last answer, and a fresh one asked for.
    std::string last;
    if (it != reads.end() && it->second.answer) last = parameters_text(d, *it->second.answer).value_or("");
    if (!in_flight) ask_node(iface, d, reads[key]);
    return last.empty() ? "invalid" : last;
  }
  if (in_flight) {
    rpc_wait_for(key, static_cast<int>(it->second.deadline_ms - now_ms()));
    return "";
  }
  node_read& r = reads[key];
  if (!ask_node(iface, d, r)) return "invalid";
  rpc_wait_for(key, READ_ANSWER_MS);
  return "";
}

}  // namespace

bool klf200_read_answered(const uint8_t* packet) {
  if (klf200_command(packet) != GW_STATUS_REQUEST_NTF || packet[0] < 5) return false;
  const uint16_t session = klf200_u16(packet, 3);
  for (auto& [key, r] : reads) {
    if (r.answer || r.session != session) continue;
    r.answer.emplace(packet, packet + packet[0]);
    rpc_wake(key);
    return true;
  }
  return false;
}

char* _klf200_get_parameter(device* dev, int16_t channel, const char* name, char* buffer, int size) {
  klf200_device* d = as_klf200(dev);
  if (!buffer || size <= 0) return buffer;
  buffer[0] = 0;
  if (!d || !name) return buffer;
  const int kind = klf200_kind_of(d);
  if (kind == KLF_REMOTE) return put(buffer, size, remote_value(d, channel, name));
  if (kind > KLF_DIMMER) return buffer;
  if (channel == -1) return put(buffer, size, device_level_value(d, name));
  if (channel == 0) return put(buffer, size, remote_value(d, 0, name));
  if (channel == 1) return put(buffer, size, channel_value(d, name));
  return buffer;
}
