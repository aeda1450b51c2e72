// The status page's list of every device with its family's settings.
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "registry/device.h"
#include "registry/paramset_store.h"

namespace {

void put(int sock, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void put(int sock, const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  if (n <= 0) return;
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
  if (!d->_sync_paramsets)
    return "<span style='color:#FF00FF;font-weight:bold' title='device unsupported'>";
  const char* version = d->version ? d->version : DEVICE_FALLBACK_VERSION;
  if (!d->firmware || *d->firmware != version)
    return "<span style='color:#FF0030' title='update Firmware'>";
  if (d->type >= 33 && d->type <= 37) return "<span style='color:#0030E0' title='EnOcean'>";
  if (d->type == 25) return "<span style='color:green' title='wmBus'>";
  return nullptr;
}

}  // namespace

void list_current_device_params(int sock) {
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
    if (d->_list_paramset) d->_list_paramset(d, sock);
    put(sock, "%s\n", span ? "</span>" : "");
  }
}
