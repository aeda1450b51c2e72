// The Alpha2 family's lines in the paramset store and its status-page text.
// Texts from the controller are escaped for the page.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/config.h"
#include "core/log.h"
#include "core/strutil.h"
#include "gateways/alpha2_device.h"
#include "registry/paramset_store.h"

namespace {

std::string without_line_end(const std::string& line) {
  size_t n = line.size();
  while (n && (line[n - 1] == '\n' || line[n - 1] == '\r')) n--;
  return line.substr(0, n);
}

void param_line(alpha2_device* d, const char* rest) {
  unsigned flags = d->flags;
  long last = static_cast<long>(d->last_data);
  char word[300] = {};
  unsigned short port = d->port;
  short area = d->heat_area, toffs = d->temperature_offset, teoffs = d->external_offset;
  short setpoint = static_cast<short>(d->setpoint);
  std::sscanf(rest, "%u %ld %299s %hu %hd %hd %hd %hd", &flags, &last, word, &port, &area, &toffs, &teoffs, &setpoint);
  char address[300];
  clean_string(address, word, sizeof address - 1);
  if (par_num(P_LOGLEVEL) >= 1)
    ddprintf("o! flags:%u adr:%s port:%hu num:%hd toffs:%hd teoffs:%hd\n", flags, address, port, area, toffs, teoffs);
  if (*address) {
    std::string a = address;
    fix_param(a.data());
    d->address = a;
  }
  d->last_data = last;
  d->port = port ? port : 80;
  d->heat_area = area >= 0 && area <= ALPHA2_AREAS ? area : 0;
  d->temperature_offset = toffs;
  d->external_offset = teoffs;
  if (alpha2_submodel(d) == 1) {
    d->setpoint = static_cast<uint16_t>(setpoint);
    d->flags = flags | 0x1004;
  } else {
    d->flags = (flags & 11) | 0x1484;
  }
}

std::string mac_of(const alpha2_controller* c) {
  if (!c) return "";
  char t[24];
  std::snprintf(t, sizeof t, "%02X:%02X:%02X:%02X:%02X:%02X", c->mac[0], c->mac[1], c->mac[2], c->mac[3], c->mac[4],
                c->mac[5]);
  return t;
}

std::string esc(const std::optional<std::string>& t) { return escape_markup(t.value_or("").c_str()); }

void write_text(int sock, const std::string& text) {
  for (size_t at = 0; at < text.size(); at += 1000) write_st(1, sock, "%s", text.substr(at, 1000).c_str());
}

}  // namespace

void _save_alpha2_paramset(device* dev, FILE* file) {
  alpha2_device* d = alpha2_of(dev);
  if (!d || !file) return;
  const std::string address = store_escape_text(d->address.value_or(""));
  if (alpha2_submodel(d) == 0) {
    std::fprintf(file, " PARAM %u %ld '%s' %hu %hd %hd %hd\n", d->flags, static_cast<long>(d->last_data),
                 address.c_str(), d->port, d->heat_area, d->temperature_offset, d->external_offset);
    return;
  }
  std::fprintf(file, " PARAM %u %ld '%s' %hu %hd %hd %hd %hd\n", d->flags, static_cast<long>(d->last_data),
               address.c_str(), d->port, d->heat_area, d->temperature_offset, static_cast<short>(0), static_cast<short>(d->setpoint));
  if (d->source[0].serial && !d->source[0].serial->empty())
    std::fprintf(file, " HMADDR0 %s\n", store_escape_text(*d->source[0].serial).c_str());
  if (d->source[1].serial && !d->source[1].serial->empty())
    std::fprintf(file, " HMADDR1 %s\n", store_escape_text(*d->source[1].serial).c_str());
}

int _load_alpha2_paramset(device* dev, FILE* file, std::string* line, const char*) {
  alpha2_device* d = alpha2_of(dev);
  if (!d || !file || !line) return 0;
  bool more;
  while ((more = read_paramset_line(file, *line)) && !line->empty() && (*line)[0] == ' ') {
    if (par_num(P_LOGLEVEL) >= 1) ddprintf("v! %s\n", without_line_end(*line).c_str());
    const std::string l = without_line_end(*line);
    if (l.compare(0, 7, " PARAM ") == 0) param_line(d, l.c_str() + 7);
    else if (l.compare(0, 9, " HMADDR0 ") == 0) d->source[0].serial = store_unescape_text(l.substr(9));
    else if (l.compare(0, 9, " HMADDR1 ") == 0) d->source[1].serial = store_unescape_text(l.substr(9));
  }
  if (!more) line->clear();
  return 0;
}

std::string alpha2_status_text(alpha2_device* d) {
  if (!d->address || d->address->empty()) return "\tADR()";
  const alpha2_controller* c = alpha2_controller_of(d);
  std::string out = "\tADR(" + esc(d->address) + ":" + std::to_string(d->port) + ") ID(" +
                    esc(c ? c->id : std::nullopt) + ") HEATAREA(" + std::to_string(d->heat_area) + ") MAC(" +
                    mac_of(c) + ")";
  if (alpha2_submodel(d) == 1) {
    char head[48];
    std::snprintf(head, sizeof head, "\n\tQOV%02d%05d:1\t", d->type, d->serial);
    out += head + std::string("CCU(") + esc(d->source[0].type) + ",'" + esc(d->source[0].serial) + "')";
    std::snprintf(head, sizeof head, "\n\tQOV%02d%05d:2\t", d->type, d->serial);
    out += head;
    if (d->flags & A2_NO_HMDATAPT)
      out += "SET";
    else
      out += "CCU(" + esc(d->source[1].type) + ",'" + esc(d->source[1].serial) + "')";
  }
  return out;
}

void _list_alpha2_paramset(device* dev, int sock) {
  alpha2_device* d = alpha2_of(dev);
  if (d) write_text(sock, alpha2_status_text(d));
}

std::string alpha2_controllers_text() {
  std::string out;
  for (const alpha2_controller& c : alpha2_controllers) {
    bool mac = false;
    for (uint8_t b : c.mac) mac = mac || b;
    if (c.address.empty() || !mac) continue;
    const std::string address = escape_markup(c.address.c_str());
    out += "  <b>Alpha2-IP</b>(" + address + ":" + std::to_string(c.port) + ") - ID(" + esc(c.id) + ") MAC(" +
           mac_of(&c) + ") - <a target='ALPHA2' href='?sid=<!SID!>&alpha2=" + address + ":" + std::to_string(c.port) +
           "'>CONFIG</a>\n";
  }
  return out;
}

void list_alpha2_devices(int sock) { write_text(sock, alpha2_controllers_text()); }
