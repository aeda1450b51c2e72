// The terminal (POST m=1): a line sent to a stick or gateway, or fed into
// the receive path as if the port had received it ('>' in front).
#include <sys/time.h>
#include <termios.h>

#include <cstdlib>
#include <cstring>

#include "core/config.h"
#include "core/log.h"
#include "core/port_hooks.h"
#include "core/serial_iface.h"
#include "core/strutil.h"
#include "registry/receive_routing.h"
#include "webpages/log_pages.h"
#include "webpages/page_output.h"
#include "webpages/pages.h"

namespace {

// Milliseconds of the last terminal request that passed the rate limit.
uint32_t terminal_last_send = 0;
constexpr uint32_t TERMINAL_MIN_GAP_MS = 900;

uint32_t now_ms() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  return milliseconds(tv.tv_sec, tv.tv_usec);
}

void short_page(int sock, const std::string& message) {
  write_page_header(sock);
  page_send(sock, "<html><body><center><br><br><b>" + message + "</b></center></body></html>");
}

bool raw_protocol(uint8_t type) {
  return type == IFACE_WMOD || type == IFACE_ESP2 || type == IFACE_ESP3 || type == IFACE_KLF200;
}

// Hands the text to the port's protocol writer: sent (1) or framed into the
// port's receive ring (0).
int write_protocol_hex(serial_interface* iface, const char* text, int mark, int send) {
  const port_protocol* proto = protocol_of(iface->type);
  return proto && proto->write_hex ? proto->write_hex(iface, text, static_cast<uint32_t>(mark), static_cast<int8_t>(send))
                                   : 0;
}

// A line fed into the receive path as received from the port.
void inject(serial_interface* iface, const char* text, int mark) {
  if (raw_protocol(iface->type)) {
    if (write_protocol_hex(iface, text, mark, 0)) process_usbraw_received(iface, mark);
    return;
  }
  ddprintf("%s [%s] T-> %s\n", iface->type == IFACE_QOV ? "TRXcu" : "TRX  ", iface->tty, text);
  append_log_buffer("[%s] T-&gt; %s", iface->tty, encode_xml(text));
  process_usb_received(text, iface);
}

void send_to_port(serial_interface* iface, const char* text, int mark) {
  if (std::strncmp(text, "!BREAK!", 7) == 0) {
    const int rc = tcsendbreak(iface->fd, 0);
    append_log_buffer("[%s] T-&gt; sendBREAK(%d)", iface->tty, rc);
    write_serial_str(iface, text + 7, mark);
  } else if (raw_protocol(iface->type)) {
    write_protocol_hex(iface, text, mark, 1);
  } else if (iface->type == IFACE_QOV) {
    send_qov_commands(iface, text, 0, mark, " ;", 20000);
  } else {
    write_serial_str(iface, text, mark);
  }
}

}  // namespace

void post_terminal(const page_call& call, std::string& body) {
  const uint32_t now = now_ms();
  if (static_cast<uint32_t>(now - terminal_last_send) <= TERMINAL_MIN_GAP_MS) {
    short_page(call.sock, "Try again...not that fast!");
    return;
  }
  terminal_last_send = now;
  std::optional<std::string> dev = get_param("dev", body.c_str());
  if (!dev) {
    short_page(call.sock, "TTY not set!");
    return;
  }
  serial_interface* iface = get_interface(IFACE_QOV, dev->c_str());
  if (!iface || iface->fd < 0) {
    short_page(call.sock, "TTY(" + html_escape(*dev) + ") ERROR... please reload!");
    return;
  }
  std::optional<std::string> cmd = get_param("cmd", body.c_str());
  if (!cmd) return;
  std::optional<std::string> hide = get_param("hide", body.c_str());
  const bool hidden = hide && (std::strtol(hide->c_str(), nullptr, 10) & 0xFF) != 0;
  const int mark = hidden ? 1 : 2;
  const char* text = cmd->c_str();
  if (text[0] == '>') {
    inject(iface, text + 1, mark);
  } else {
    if (text[0] == '<') text++;
    send_to_port(iface, text, mark);
  }
  if (hidden)
    write_page_header(call.sock);
  else
    write_log_txt(call.sock, call.html_path, 2, nullptr);
}
