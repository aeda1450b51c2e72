// The settings listing of the EnOcean devices on the status page: after the
// registry's "QOV%02d%05d:", the interface, the ID and what matters for the
// kind. Texts from settings and devices are HTML-escaped.
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <string>

#include "core/strutil.h"
#include "enocean/enocean_family.h"
#include "enocean/enocean_list.h"

namespace {

// Collects a device's listing in one string and writes it to the socket at the end. The entry
// function picks the filler by device type, and the fillers append through the eno_list helpers to
// the shared text. Nothing is sent when the device is not of this family or its type has no
// filler.
const char* X(uint32_t flags, int bit) { return (flags >> bit) & 1 ? "X" : ""; }
std::string on(uint32_t flags, int bit, const char* text) { return (flags >> bit) & 1 ? text : ""; }

}  // namespace

// Each source character is looked at once, so the ampersand of an inserted entity is not escaped
// again.
std::string eno_html(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '\'': out += "&#39;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

void eno_list::add(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  // The measuring pass uses up its argument list, so it gets a copy and the writing pass the
  // original.
  va_list copy;
  va_copy(copy, ap);
  const int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  if (n > 0) {
    const size_t at = text.size();
    // vsnprintf also writes a terminator; the extra byte makes room for it and the second resize
    // removes it.
    text.resize(at + static_cast<size_t>(n) + 1);
    std::vsnprintf(text.data() + at, static_cast<size_t>(n) + 1, fmt, ap);
    text.resize(at + static_cast<size_t>(n));
  }
  va_end(ap);
}

void eno_list::head(const device* d, const char* label, uint32_t id) {
  add("\tdev('%s') %s('%08X')", eno_html(d->iface_name).c_str(), label, esp_id_number(id));
}

// The text goes in as an argument, so a percent sign in it is not taken as a format.
void eno_list::flag(uint32_t flags, int bit, const char* text) { add("%s", on(flags, bit, text).c_str()); }

void eno_list::command(const char* lead, uint32_t flags, int inhibit_bit, const std::string& cmd) {
  if (!cmd.empty()) add("%s%s->(%s)", lead, X(flags, inhibit_bit), eno_html(cmd).c_str());
}

// A text of 2500 characters goes out as 1000, 1000 and 500; an empty one writes nothing.
void eno_list::send(int sock) const {
  // In pieces the formatted writer takes whole.
  for (size_t at = 0; at < text.size(); at += 1000) write_st(1, sock, "%s", text.substr(at, 1000).c_str());
}

void _list_enocean_paramset(device* dev, int sock) {
  enocean_device* d = enocean_of(dev);
  if (!d) return;
  eno_list out;
  switch (d->type) {
    case 33:
    case 34: eno_list_keys(d, out); break;
    case 35: eno_list_sensors(d, out); break;
    case 36: eno_list_actuators(d, out); break;
    case 37: eno_list_vld(d, out); break;
    default: return;
  }
  out.send(sock);
}
