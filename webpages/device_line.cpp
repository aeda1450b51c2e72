#include "webpages/device_line.h"

#include <cstdio>
#include <cstring>

#include "enocean/dali_device.h"
#include "enocean/enocean_family.h"
#include "gateways/alpha2_device.h"
#include "gateways/klf200_device.h"
#include "gateways/universal_device.h"
#include "gateways/wmbus_family.h"
#include "logic/system_records.h"
#include "logic/wrapper_device.h"
#include "registry/device.h"
#include "stick/asksin_records.h"
#include "stick/fs20_records.h"
#include "stick/qov_records.h"
#include "stick/weather_records.h"
#include "webpages/page_output.h"

namespace {

// " dev(<interface>)" when the device is bound to an interface.
void add_dev(std::string& out, const device* d) {
  if (d->iface_name[0]) out += " dev(" + html_escape(std::string(d->iface_name, strnlen(d->iface_name, sizeof d->iface_name))) + ")";
}

void add_word(std::string& out, const char* word) {
  if (word) out += std::string(" ") + word;
}

void add_code(std::string& out, const char* code) {
  if (code) out += " code(" + html_escape(code) + ")";
}

// The qov sensors: the interface and the device code; an ESA whose values
// the controller sets has no code that counts.
void qov_details(std::string& out, const device* d) {
  add_dev(out, d);
  device* dev = const_cast<device*>(d);
  if (const qov_esa* esa = as_esa(dev); esa && (esa->flags & QOV_ESA_SET_DP)) return;
  add_code(out, qov_code(dev));
}

// FS20 switches, dimmers and relays: their code and the further codes.
void fs20_details(std::string& out, const device* d) {
  add_dev(out, d);
  const fs20_codes* c = fs20_codes_of(const_cast<device*>(d));
  if (!c) return;
  std::string codes = c->code;
  for (const char* more : {c->code1, c->code2, c->code3})
    if (*more) codes += std::string(",") + more;
  add_code(out, codes.c_str());
}

// FS20 senders: the code and the kind of sender.
void fs20_sender_details(std::string& out, const device* d) {
  static const char* const kinds[] = {"SHUTTER_CONTACT", "SWITCH", "DANGER", "EVENT_INTERFACE", "SENSOR",
                                      "MOTION_DETECTOR"};
  add_dev(out, d);
  const qov_fs20_sender* s = as_fs20_sender(const_cast<device*>(d));
  if (!s) return;
  add_code(out, s->code);
  if (s->control <= 5) add_word(out, kinds[s->control]);
}

// Weather sensors: the sensor's number, no interface.
void weather_details(std::string& out, const device* d) {
  if (const qov_weather* w = as_weather(const_cast<device*>(d))) add_code(out, std::to_string(w->code).c_str());
}

void asksin_details(std::string& out, const device* d) {
  add_dev(out, d);
  if (const qov_asksin* a = as_asksin(const_cast<device*>(d))) add_code(out, a->code);
}

// Wireless M-Bus meters: the identification number as its hex value.
void wmbus_details(std::string& out, const device* d) {
  add_dev(out, d);
  uint32_t code = 0;
  if (const auto* m = dynamic_cast<const wmod_meter*>(d))
    code = m->code;
  else if (const auto* p = dynamic_cast<const wmod_power*>(d))
    code = p->code;
  else
    return;
  char hex[16];
  std::snprintf(hex, sizeof hex, "%08X", code);
  add_code(out, hex);
}

// Universal devices: the kind.
void universal_details(std::string& out, const device* d) {
  static const char* const kinds[] = {"KEY",   "SWITCH", "SHUTTER_CONTACT",      "MOTION_DETECTOR", "DANGER",
                                      "BLIND", "DIMMER", "ROTARY_HANDLE_SENSOR", "KEYMATIC",        "WATERDETECTIONSENSOR"};
  add_dev(out, d);
  const universal_device* u = universal_of(const_cast<device*>(d));
  if (u && u->control < 10) add_word(out, kinds[u->control]);
}

// DALI lamps: the gateway's ID and each address (B broadcast, G and the group, or the short address).
void dali_details(std::string& out, const device* d) {
  add_dev(out, d);
  const dali_device* l = as_dali(d);
  if (!l) return;
  char text[16];
  std::snprintf(text, sizeof text, "%08X", l->code);
  std::string code = text;
  for (int i = 0; i < dali_channels_in_use(l); i++) {
    const uint8_t a = l->id[i];
    if (a == DALI_BROADCAST)
      code += ":B";
    else if (a & DALI_GROUP)
      code += ":G" + std::to_string(a & 63);
    else
      code += ":" + std::to_string(a);
  }
  add_code(out, code.c_str());
}

// EnOcean devices: the ID, for actuators with own sender IDs the gateway base
// and the offsets.
void enocean_details(std::string& out, const device* d) {
  add_dev(out, d);
  const std::string code = enocean_line_code(d);
  if (!code.empty()) add_code(out, code.c_str());
}

// KLF 200 devices: the gateway nodes they drive (one for node devices),
// up to the first free entry.
void klf200_details(std::string& out, const device* d) {
  add_dev(out, d);
  klf200_device* k = as_klf200(const_cast<device*>(d));
  if (!k) return;
  const int count = d->serial >= 1000 ? 1 : node_count(k->nodes_set);
  std::string nodes;
  for (int i = 0; i < count && i < KLF_NODES && k->nodes_set[i] != 255; i++)
    nodes += (nodes.empty() ? "" : ",") + std::to_string(k->nodes_set[i]);
  if (!nodes.empty()) add_code(out, nodes.c_str());
}

// Alpha2 zones: the controller they belong to.
void alpha2_details(std::string& out, const device* d) {
  const alpha2_device* a = alpha2_of(const_cast<device*>(d));
  if (a && a->address && !a->address->empty()) out += " dev(" + html_escape(*a->address) + ")";
}

// System devices: the channel type of a command device (numbers 1000 to 1999).
void system_details(std::string& out, const device* d) {
  static const char* const words[] = {"KEY", "SWITCH", "BLIND", "DIMMER", "VIR-LG-RGBW-DIM-CH", "WINMATIC", "JALOUSIE"};
  if (d->serial < 1000 || d->serial > 1999) return;
  const auto* c = dynamic_cast<const sys_cmd_rec*>(d);
  if (c && c->channel_type < 7) add_word(out, words[c->channel_type]);
}

// Wrapper devices: the controller datapoints they watch.
void wrapper_details(std::string& out, const device* d) {
  const auto* w = dynamic_cast<const wrapper_device*>(d);
  if (!w || (w->flags & 1) || !w->src_address || w->src_address->empty()) return;
  std::string dp = *w->src_address;
  if (w->src_datapoint && !w->src_datapoint->empty()) dp += "." + *w->src_datapoint;
  if (d->serial >= 2000 && d->serial <= 2999 && !(w->flags & 256)) {
    const auto* t = dynamic_cast<const thermo_wrapper*>(d);
    if (t && t->src2_address && !t->src2_address->empty()) dp += "," + *t->src2_address;
  }
  out += " dp(" + html_escape(dp) + ")";
}

// What each type shows; the families whose records carry a code or a kind
// add it here.
struct details_row {
  int first, last;
  void (*add)(std::string& out, const device* d);
};
constexpr details_row details_rows[] = {
    {6, 10, qov_details},        {12, 16, qov_details},      {18, 18, qov_details},
    {20, 20, qov_details},       {26, 27, qov_details},      {2, 2, fs20_details},
    {3, 3, fs20_sender_details}, {4, 5, fs20_details},       {1, 1, weather_details},
    {30, 30, weather_details},   {32, 32, weather_details},  {29, 29, asksin_details},
    {25, 25, wmbus_details},     {40, 40, universal_details}, {38, 38, alpha2_details},
    {33, 37, enocean_details},   {39, 39, dali_details},     {19, 19, klf200_details},
    {11, 11, add_dev},           {28, 28, system_details},   {90, 90, wrapper_details},
};

// The colour of a family's lines.
const char* line_colour(int type) {
  if (type == 25) return "green";
  if (type >= 33 && type <= 37) return "#0030E0";
  return nullptr;
}

}  // namespace

std::string device_details(const device* d) {
  std::string out;
  for (const details_row& r : details_rows)
    if (d->type >= r.first && d->type <= r.last) {
      r.add(out, d);
      break;
    }
  return out;
}

std::string device_line(const device* d, const std::string& record, size_t width) {
  std::string out;
  const char* colour = line_colour(d->type);
  if (colour) out += std::string("<span style='color:") + colour + "'>";
  char head[40];
  std::snprintf(head, sizeof head, "QOV%02d%05d (", d->type, d->serial);
  out += head;
  out += html_escape(std::string(1, record.size() > 11 ? record[11] : ' ')) + ") ";
  if (record.size() > 13) out += html_escape(record.substr(13));
  for (size_t n = record.size(); n < width; n++) out += "&nbsp;";
  out += " &bull;";
  out += device_details(d);
  if (colour) out += "</span>";
  return out;
}
