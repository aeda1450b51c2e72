// Opening a port with its terminal settings, starting the device behind it
// by type, and closing it again.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <syslog.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/daemon.h"
#include "core/log.h"
#include "core/serial_iface.h"
#include "core/tty_setting.h"
#include "core/port_hooks.h"

namespace {

// A null or empty name finds nothing, so an entry with an empty tty is never matched.
serial_interface* find_by_tty(const char* tty) {
  if (!tty || !*tty) return nullptr;
  for (serial_interface* p = usbroot; p; p = p->next)
    if (!std::strcmp(p->tty, tty)) return p;
  return nullptr;
}

// Terminal mode of the port: line-at-a-time input, or raw for a RAW port.
bool apply_terminal_mode(serial_interface& p) {
  termios t{};
  if (tcgetattr(p.fd, &t) != 0) return false;
  // A device that ends its lines with a carriage return still completes a line, because ICRNL
  // turns it into the newline that ICANON waits for.
  t.c_iflag = p.iflag | ICRNL;
  t.c_oflag = 0;
  // CREAD turns the receiver on, and CLOCAL keeps the port independent of the carrier line.
  t.c_cflag = p.cflag | CREAD | CLOCAL;
  t.c_lflag = ICANON;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  cfsetispeed(&t, p.cflag & CBAUD);
  cfsetospeed(&t, p.cflag & CBAUD);
  // Drops input that arrived before these settings apply.
  tcflush(p.fd, TCIFLUSH);
  if (p.flags & IFACE_RAW) {
    // Must follow the assignments above, as it clears the line mode and ICRNL again.
    cfmakeraw(&t);
    // A reconnect starts with an empty ring and no waiting frame; the buffer itself is kept and
    // reused.
    p.rx_rd = p.rx_wr = 0;
    frame_taken(&p);
    if (!p.rx_buf) p.rx_buf = std::make_unique<uint8_t[]>(SERIAL_RING_SIZE);
  }
  return tcsetattr(p.fd, TCSANOW, &t) == 0;
}

void direct_write(serial_interface& p, const char* text) {
  if (write(p.fd, text, std::strlen(text)) < 0) {
    int err = errno;
    write_syslog(LOG_ERR, "%s(%s/%s) init %d:%s", port_kind(&p), p.usb_path, p.tty, err, std::strerror(err));
  }
}

// The stick state moves to STICK_VERSION_REQ only after "M2" was written; a failure there leaves
// it unchanged. The 10 ms pause between the two commands applies when the port has no delay of its
// own.
void start_wde1(serial_interface& p) {
  if (write(p.fd, "M2", 2) < 0) {
    int err = errno;
    write_syslog(LOG_ERR, "%s(%s/%s) init %d:%s", port_kind(&p), p.usb_path, p.tty, err, std::strerror(err));
    return;
  }
  if (!p.init_delay) port_sleep_ms(10);
  direct_write(p, "?");
  p.stick_state = STICK_VERSION_REQ;
}

// The raw module ports: their protocol starts them.
bool is_module_type(uint8_t type) {
  return type == IFACE_ESP2 || type == IFACE_ESP3 || type == IFACE_WMOD || type == IFACE_KLF200;
}
constexpr int MODULE_SETTLE_MS = 100;

}  // namespace

int connectserial(const char* tty) {
  serial_interface* p = find_by_tty(tty);
  if (!p) {
    write_syslog(LOG_WARNING, "TTY(?/%s) connect device not found!", tty ? tty : "");
    return 0;
  }
  return connect_port(p);
}

// Returns 1 once the port is open, even if its start-up is still pending as a later step, and 0
// when it stays closed. The port must be PORT_READY and have a non-zero cflag, which doubles as
// the enable switch.
int connect_port(serial_interface* iface) {
  if (!iface) return 0;
  serial_interface& p = *iface;
  if (p.state != PORT_READY) {
    write_syslog(LOG_WARNING, "%s(%s/%s) connect tty(%d) device not available!", port_kind(&p), p.usb_path, p.tty,
                 p.state);
    return 0;
  }
  // An open port is closed first, with flag 0 so that the link-down hook runs.
  if (p.fd >= 0) disconnect_port(&p, 0);
  if (!p.cflag) {
    write_syslog(LOG_INFO, "%s(%s/%s) connect device disabled!", port_kind(&p), p.usb_path, p.tty);
    return 0;
  }
  auto node = dev_node_path(p.tty);
  // O_NONBLOCK keeps open() from waiting for a carrier, O_NOCTTY keeps the port from becoming the
  // controlling terminal, and O_CLOEXEC keeps it out of programs the daemon starts.
  int fd = node ? open(node->c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC) : -1;
  if (fd < 0) {
    int err = node ? errno : EINVAL;
    write_syslog(LOG_ERR, "%s(%s/%s) connect open(%s):%d NONBLOCK error(%d) %s", port_kind(&p), p.usb_path, p.tty,
                 node ? node->c_str() : p.tty, -1, err, std::strerror(err));
    return 0;
  }
  // Such a descriptor does not fit into an fd_set, so the port is refused as if too many files
  // were open.
  if (fd >= FD_SETSIZE) {
    write_syslog(LOG_ERR, "%s(%s/%s) connect open(%s):%d NONBLOCK error(%d) %s", port_kind(&p), p.usb_path, p.tty,
                 node->c_str(), fd, EMFILE, std::strerror(EMFILE));
    close(fd);
    return 0;
  }
  p.fd = fd;
  if (!apply_terminal_mode(p)) {
    // Saved before logging and close() can overwrite it. Setting fd back to -1 below marks the
    // port as closed for later calls.
    int err = errno;
    write_syslog(LOG_ERR, "%s(%s/%s) tcsetattr(%d) %s", port_kind(&p), p.usb_path, p.tty, err, std::strerror(err));
    close(fd);
    p.fd = -1;
    return 0;
  }
  watch_fd(fd);
  std::string settings = unpackSERcflag(p.cflag, p.iflag);
  write_syslog(LOG_INFO, "%s(%s/%s) %s connect(%s)", port_kind(&p), p.usb_path, p.tty, p.product, settings.c_str());
  append_log_buffer("[%s] <b>*** connect(%s) %s</b>", p.tty, settings.c_str(), p.product);

  p.startup_step = 0;
  // Only a port with neither type nor kind is probed. When the probe starts, start_port is not
  // called here.
  if ((std::strstr(p.product, "KELVORA4P") || std::strstr(p.product, "LUFA Dual CDC Demo")) && !p.type && !p.kind &&
      start_probe(p))
    return 1;
  // The port's settle time (TTYPARAM delay; a module gets 100 ms more)
  // passes as a step of the loop, not in a wait.
  const int settle = p.init_delay + (is_module_type(p.type) ? MODULE_SETTLE_MS : 0);
  // An ESP3 port with a delay of 50 gets 150 ms and starts from the loop. Other types with a delay
  // sleep below before starting.
  if (settle > 0 && (p.type == IFACE_QOV || is_module_type(p.type))) {
    await_startup_step(p, PORT_STEP_START, settle);
    return 1;
  }
  if (p.init_delay) port_sleep_ms(p.init_delay);
  start_port(p);
  return 1;
}

// Sends the first commands for the port's type. Ports other than sticks and modules then get their
// init text and the link-up hook.
void start_port(serial_interface& p) {
  switch (p.type) {
    case IFACE_QOV: start_stick(p); break;
    case IFACE_WDE1: start_wde1(p); break;
    case IFACE_ESP2:
    case IFACE_ESP3:
    case IFACE_WMOD:
    case IFACE_KLF200:
      if (const port_protocol* proto = protocol_of(p.type); proto && proto->start) proto->start(&p);
      break;
    case IFACE_NONE:
      // Only a plain text port gets the bare line end; a raw or hex port is sent nothing here.
      if (!(p.flags & (IFACE_RAW | IFACE_HEX))) direct_write(p, "\r\n");
      break;
    default: break;
  }
  // Sticks and modules leave here, so neither their init text nor their link-up report comes from
  // this function.
  if (p.type == IFACE_QOV || is_module_type(p.type)) return;
  if (p.init_text && !p.init_text->empty()) write_serial_str(&p, p.init_text->c_str(), 1);
  if (port_hooks.link_change) port_hooks.link_change(&p, 1);
}

void disconnectserial(const char* tty, int16_t idle_flag) {
  serial_interface* p = find_by_tty(tty);
  if (!p) {
    const char* name = tty ? tty : "";
    ddprintf("disconnect '%s' idleflag(%hd)\n", name, idle_flag);
    ddprintf("disconnect '%s' idleflag(%hd) done\n", name, idle_flag);
    return;
  }
  disconnect_port(p, idle_flag);
}

// A positive idle_flag marks an idle disconnect and drops DTR, 0 is a plain one, and a negative
// one skips the link hook. A port already closed is left untouched.
void disconnect_port(serial_interface* iface, int16_t idle_flag) {
  if (!iface) return;
  serial_interface& p = *iface;
  ddprintf("disconnect '%s' idleflag(%hd)\n", p.tty, idle_flag);
  if (p.fd < 0) {
    ddprintf("disconnect '%s' idleflag(%hd) done\n", p.tty, idle_flag);
    return;
  }
  const char* word = idle_flag > 0 ? "idle " : "";
  write_syslog(LOG_INFO, "%s(%s/%s) %s %sdisconnect", port_kind(&p), p.usb_path, p.tty, p.product, word);
  append_log_buffer("[%s] <b>*** %sdisconnect %s</b>", p.tty, word, p.product);
  // The hook runs while the descriptor is still open and the version texts are still set.
  if (idle_flag >= 0 && port_hooks.link_change) port_hooks.link_change(&p, 0);
  if (p.fd >= 0) {
    // Must come before close(), since the system may give the same number to the next file opened.
    unwatch_fd(p.fd);
    if (idle_flag > 0) {
      int lines = 0;
      if (ioctl(p.fd, TIOCMGET, &lines) == 0) {
        lines &= ~TIOCM_DTR;
        ioctl(p.fd, TIOCMSET, &lines);
      }
    }
    // Takes up to 255 pending bytes in one read; the port was opened non-blocking, so this does
    // not wait.
    char drain[255];
    (void)!read(p.fd, drain, sizeof drain);
    close(p.fd);
    p.fd = -1;
  }
  if (port_trace_level() > 1) {
    if (p.version) ddprintf("disconnect free version(%s)\n", p.version->c_str());
    if (p.version_hw) ddprintf("disconnect free version1(%s)\n", p.version_hw->c_str());
  }
  p.version.reset();
  p.version_hw.reset();
  // The send queue (tx_*) stays: the gateway layer sends what waits in it
  // after the reconnect.
  p.rx_rd = p.rx_wr = 0;
  // Clears the waiting mark along with the ring, so that no old frame time carries over to the
  // next connection.
  frame_taken(&p);
  ddprintf("disconnect '%s' idleflag(%hd) done\n", p.tty, idle_flag);
}
