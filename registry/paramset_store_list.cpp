// The status page's lists of every device with its family's settings and of
// the device-value log rules (LOGIT).
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "core/config.h"
#include "registry/device.h"
#include "registry/paramset_store.h"

namespace {

// Writes plain text with inline HTML straight to a socket, piece by piece, so the output order is
// the call order. The device list makes two passes over device_list, first for the totals in the
// heading and then for the lines, and hands each device that can list itself to a callback writing
// to the same socket. The log list numbers the rules in le_root. A failed send drops the rest of
// that piece only, and no caller is told.
void put(int sock, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void put(int sock, const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  if (n <= 0) return;
  // vsnprintf returns the length it wanted, not what fitted: a 600-byte text is cut to 511.
  const size_t len = static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1;
  for (size_t off = 0; off < len;) {
    const ssize_t w = send(sock, buf + off, len - off, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    off += static_cast<size_t>(w);
  }
}

// The colour span of a device's line, or none.
const char* span_of(const device* d) {
  // The first match wins, so a type 25 device with differing firmware shows red, not green.
  if (!d->_sync_paramsets)
    return "<span style='color:#FF00FF;font-weight:bold' title='device unsupported'>";
  // Unset firmware counts as a mismatch too.
  const char* version = d->version ? d->version : DEVICE_FALLBACK_VERSION;
  if (!d->firmware || *d->firmware != version)
    return "<span style='color:#FF0030' title='update Firmware'>";
  if (d->type >= 33 && d->type <= 37) return "<span style='color:#0030E0' title='EnOcean'>";
  if (d->type == 25) return "<span style='color:green' title='wmBus'>";
  return nullptr;
}

}  // namespace

void list_current_device_params(int sock) {
  list_current_device_params(sock, [](device* d, int s) { d->_list_paramset(d, s); });
}

void list_current_device_params(int sock, const std::function<void(device*, int)>& list_one) {
  int devices = 0, channels = 0;
  for (const device* d = device_list; d; d = d->next) {
    devices++;
    channels += d->channels;
  }
  put(sock, "\n\n  Aktuelle Ger&auml;teeinstellungen - %d Ger&auml;t(e), %d Channel(s):\n\n", devices,
      channels);
  for (device* d = device_list; d; d = d->next) {
    const char* span = span_of(d);
    put(sock, "\t%sQOV%02d%05d:", span ? span : "", d->type, d->serial);
    // The callback runs inside the open span, and only with _list_paramset set, which the default
    // callback calls unchecked.
    if (d->_list_paramset) list_one(d, sock);
    put(sock, "%s\n", span ? "</span>" : "");
  }
}

void list_current_log_entries(int sock) {
  if (!par_len(P_DEVLOGFILE)) return;
  put(sock, "\n\n  Aktuelles Logging (%s):\n\n", par(P_DEVLOGFILE));
  if (le_root.empty()) {
    put(sock, "\t<font color='red'>keine LOGIT= Parameter gesetzt!</font>\n");
    return;
  }
  int n = 0;
  for (const logit_entry& e : le_root) {
    // A leading '!' in either field switches the rule off; that field's text is then left out of
    // the line.
    const bool off = (!e.datapoint.empty() && e.datapoint[0] == '!') || (!e.alias.empty() && e.alias[0] == '!');
    std::string what = e.device;
    if (!e.datapoint.empty() && e.datapoint[0] != '!') what += "." + e.datapoint;
    if (!e.alias.empty() && e.alias[0] != '!') {
      // Pads to column 25 so that aliases line up: 14 characters get 11 blanks, 25 or more get
      // none.
      if (what.size() < 25) what.append(25 - what.size(), ' ');
      what += " [" + e.alias + "]";
    }
    // Long rules go in pieces: put() writes at most 511 bytes.
    put(sock, "\t%2d. %c ", ++n, off ? '!' : ' ');
    for (size_t at = 0; at < what.size(); at += 400) put(sock, "%s", what.substr(at, 400).c_str());
    put(sock, "\n");
  }
}
