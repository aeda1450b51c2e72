// The qov family's text on the status page's settings line of a device.
#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "core/strutil.h"
#include "stick/qov_family.h"

namespace {

// The listing goes to the status page's socket, or to a plain descriptor.
struct listing {
  int fd;
  int socket;
  void operator()(const char* fmt, ...) const QOV_PRINTF(2, 3) {
    va_list ap;
    va_start(ap, fmt);
    // Text past 511 characters is cut, since vsnprintf ends the buffer within its size.
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    // The finished text goes through "%s", so a percent sign in a name or code is not read as a
    // format a second time.
    write_st(socket, fd, "%s", text);
  }
};

listing listing_for(int fd) {
  struct stat st {};
  // When fstat fails the descriptor counts as a plain one, not as a socket.
  return {fd, fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode) ? 1 : 0};
}

int idle_seconds(int32_t lastuse) { return static_cast<int>(qov_clock() - lastuse); }

void check_mark(const listing& out, uint32_t flags) {
  if (flags & QOV_CYCLIC) out(" CHECK");
}

}  // namespace

// Writes one settings text per device, with the kind found by trying each cast in turn. A device
// without a code writes nothing.
void _list_qov_paramset(device* dev, int sock) {
  const char* code = qov_code(dev);
  if (!code) return;
  const listing out = listing_for(sock);
  if (qov_em* em = as_em(dev)) {
    out("\tdev('%s') code('%s') %s%s(%d) idle(%ds)", em->iface_name, code,
             (em->flags & QOV_EM_HSM) ? "(HSM) " : "", "TURNPUNIT", static_cast<int>(em->rds),
             idle_seconds(em->lastuse));
    check_mark(out, em->flags);
  } else if (qov_fht80b* t = as_fht80b(dev)) {
    out("\tdev('%s') code('%s')", t->iface_name, code);
    if (t->stat) out(" STAT");
    if (t->clksynflg) out(" CLOCK");
    check_mark(out, t->flags);
  } else if (qov_hms* h = as_hms(dev)) {
    // mode holds two things: the mode number under HMS_MODE_MASK and the LEARN flag, which are
    // printed apart.
    out("\tdev('%s') mode(%1X)%s code('%s')", h->iface_name, h->mode & HMS_MODE_MASK,
             (h->mode & HMS_LEARN) ? " LEARN" : "", code);
    if (h->stat) out(" STAT");
  } else if (qov_esa* e = as_esa(dev)) {
    // With SET_DP the values come from the controller and not from frames, so stick, code and
    // units are left out.
    if (e->flags & QOV_ESA_SET_DP)
      out("\tmode(%hhu) idle(%ds)", e->mode, idle_seconds(e->lastuse));
    else
      out("\tdev('%s') code('%s') mode(%hhu) %s(%d) xor(%d) idle(%ds)", e->iface_name, code, e->mode,
               "TURNPUNIT", static_cast<int>(e->rds), static_cast<int>(e->uptxor), idle_seconds(e->lastuse));
    check_mark(out, e->flags);
  } else {
    out("\tdev('%s') code('%s')", dev->iface_name, code);
  }
}
