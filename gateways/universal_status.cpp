// The status-page text of a universal device (slot 7). Every text that came
// from outside is escaped for the page.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/strutil.h"
#include "gateways/universal_device.h"

namespace {

// Builds a readable summary of a universal device and writes it to a socket. universal_status_text
// starts with the device's port and type, then adds a block for each active channel that pairs its
// patterns with their commands. The small part functions append to one shared string, so their
// call order is the layout. _list_universal_paramset sends the finished text in pieces.
void add(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void add(std::string& out, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  char* text = nullptr;
  // vasprintf allocates to fit, so long commands are not cut; a failed or empty result appends
  // nothing.
  const int n = vasprintf(&text, fmt, ap);
  va_end(ap);
  if (n > 0) out.append(text, static_cast<size_t>(n));
  std::free(text);
}

std::string esc(const std::string& t) { return escape_markup(t.c_str()); }

void dev_part(std::string& out, const univ_channel& c) {
  // Shown only for a channel with its own port; otherwise the dev() of the heading applies.
  if (c.channel_device[0]) add(out, "dev('%s') ", esc(c.channel_device).c_str());
}

void command_part(std::string& out, const univ_channel& c, const char* name, const std::string& cmd) {
  add(out, "%s%s('%s')", (c.flags & UCH_CMD_EXEC) ? "EXEC:" : "", name, esc(cmd).c_str());
}

void pattern_part(std::string& out, const univ_channel& c, const char* name, const std::string& rcv) {
  add(out, "%s('%s'%s)", name, esc(rcv).c_str(), (c.flags & UCH_REG_MATCH) ? ":reg" : "");
}

}  // namespace

std::string universal_status_text(universal_device* d) {
  std::string out;
  add(out, "\tdev('%s') %s", esc(d->iface_name).c_str(), universal_channel_type(d->control));
  if (d->dev_flags & UNIV_INVERT) out += " INVERT";
  const uint8_t k = d->control;
  for (int n = 1; n <= d->channels && n <= UNIV_CH; n++) {
    const univ_channel& c = d->chan[n - 1];
    if (!(c.flags & UCH_ACTIVE)) continue;
    add(out, "\n\tQOV%02d%05d:%d\t", d->type, d->serial, n);
    pattern_part(out, c, "RCV_SHORT", c.rcv_short);
    out += " --> ";
    dev_part(out, c);
    command_part(out, c, "CMD_SHORT", c.cmd_short);
    out += "\n\t\t\t";
    pattern_part(out, c, "RCV_LONG", c.rcv_long);
    out += " --> ";
    dev_part(out, c);
    command_part(out, c, "CMD_LONG", c.cmd_long);
    // The same kinds for which offer_channel tests the third pattern. Only the keymatic shows a
    // command beside it.
    if (k == UK_ROTARY || k == UK_KEYMATIC || k == UK_WATER) {
      out += "\n\t\t\t";
      pattern_part(out, c, "RCV_2", c.rcv_2);
      if (k == UK_KEYMATIC) {
        out += " --> ";
        dev_part(out, c);
        command_part(out, c, "CMD_OPEN", c.cmd3);
      }
    } else if (k == UK_BLIND) {
      out += "\n\t\t\t";
      dev_part(out, c);
      command_part(out, c, "CMD_STOP", c.cmd3);
    }
    // Marked EXEC whether or not the channel has CMD_EXEC.
    if (!c.cmd_connect.empty()) add(out, "\n\t\t\tEXEC:%s('%s')", "CMD_CONNECT", esc(c.cmd_connect).c_str());
  }
  return out;
}

void _list_universal_paramset(device* dev, int sock) {
  universal_device* d = universal_of(dev);
  if (!d) return;
  // write_st takes about 1 KiB per call: the text goes in pieces.
  const std::string text = universal_status_text(d);
  // A text of 2500 characters goes out as 1000, 1000 and 500. The "%s" keeps percent signs in
  // commands from being read as formats.
  for (size_t at = 0; at < text.size(); at += 1000) write_st(1, sock, "%s", text.substr(at, 1000).c_str());
}
