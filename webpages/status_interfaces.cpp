// The status page's ports: the terminal form, one line per serial or USB
// port, and the TTY settings of the configuration.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/config.h"
#include "core/serial_cflag.h"
#include "core/serial_iface.h"
#include "core/sysroot.h"
#include "webpages/page_capture.h"
#include "webpages/page_output.h"
#include "webpages/status_page.h"

namespace {

// Builds the port sections as HTML text. The port list is walked as a linked chain from usbroot,
// with one finished line sent per port, and an open descriptor on one of them is enough to
// suppress the closing warning. The configured settings in serdev are a separate list: they decide
// whether having no open port is worth a warning, and they get a section of their own. Both
// sections share the type names, though they number type 0 differently.
const char* usb_class_name(uint8_t c) {
  switch (c) {
    case 1: return " [AUDIO]";
    case 2: return " [COMM]";
    case 3: return " [HID]";
    case 6: return " [IMAGE]";
    case 7: return " [PRINTER]";
    case 8: return " [STORAGE]";
    case 9: return " [HUB]";
    case 14: return " [VIDEO]";
    case 0xE0: return " [WIRELESS]";
    default: return nullptr;
  }
}

// The size must be that of the array itself: strnlen then stays inside a field that is filled to
// its last byte without a terminating zero.
std::string text_of(const char* field, size_t size) { return html_escape(std::string(field, strnlen(field, size))); }

std::string port_line(const serial_interface& p, time_t now) {
  std::string out;
  char buf[64];
  if (!p.usb_path[0])
    out += "  TTY - ";
  else
    out += "  USB <b>" + text_of(p.usb_path, sizeof p.usb_path) + "</b> - ";
  if (p.state == PORT_READY)
    out += "<b>" + std::string(p.flags & IFACE_DEFAULT ? "+" : "") + "{" + interface_type_name(p.type) + "}</b> ";
  if (p.product[0]) {
    out += text_of(p.product, sizeof p.product);
  } else {
    // Without a product name the USB product number stands in, so 0x6001 shows as (6001).
    std::snprintf(buf, sizeof buf, "(%04x)", p.usb_product);
    out += buf;
  }
  if (const char* cls = usb_class_name(p.usb_class)) {
    out += cls;
  } else {
    std::snprintf(buf, sizeof buf, " [%02X]", p.usb_class);
    out += buf;
  }
  // Audio and wireless devices skip the driver state and the flags, but the connection part
  // further down still applies to them.
  if (p.usb_class != 1 && p.usb_class != 0xE0) {
    const std::string tty = text_of(p.tty, sizeof p.tty);
    switch (p.state) {
      case PORT_NO_DRIVER: out += " - no driver"; break;
      case PORT_LOADING: out += " - loading driver"; break;
      case PORT_NO_TTY: out += " - no tty"; break;
      case PORT_READY: {
        struct stat st {};
        // The test for an empty name comes first because the path would otherwise be /dev/ itself,
        // a directory that stat can find.
        const bool node = p.tty[0] && stat(sys_path("/dev/" + std::string(p.tty)).c_str(), &st) == 0;
        out += node ? " - <b>/dev/" + tty + "</b>" : " - /dev/" + tty + " not found";
        break;
      }
      default: break;
    }
    // The default flag already shows as "+" before the type; masking it here avoids an empty pair
    // of brackets for a port with no other flag. HEX with an idle of 20 gives [X:20].
    if (p.flags & ~IFACE_DEFAULT) {
      out += " [";
      if (p.flags & IFACE_HIDE) out += "H";
      if (p.flags & IFACE_RAW) out += "R";
      if (p.flags & IFACE_HEX) {
        out += "X";
        if (p.hex_idle) out += ":" + std::to_string(p.hex_idle);
      }
      if (p.flags & IFACE_MAPLE) out += "M";
      out += "]";
    }
  }
  if (p.fd >= 0) {
    out += " {";
    // An idle limit of 60, an alive command in mode 1 and data 5 seconds ago give {1:60s:5s};
    // without a limit it is {:5s}.
    if (p.max_idle) {
      if (p.alive_cmd) out += std::to_string(p.alive_flags & ALIVE_MODE_MASK) + ":";
      out += std::to_string(p.max_idle) + "s";
    }
    // A last_data of 0 prints 0s, since the subtraction would give the seconds since 1970.
    out += ":" + std::to_string(p.last_data ? static_cast<unsigned>(now - p.last_data) : 0u) + "s}";
    out += " - <span style='color:green'><b>";
    out += p.version ? html_escape(*p.version) : "connected";
    if (p.type == IFACE_KLF200 && p.hsm_state) out += ", HSM";
    out += "</b></span>";
  }
  const time_t since = p.change_time;
  // ctime_r ends its text with a newline, which also ends the port's line. The fallback is
  // therefore a bare newline, copied in again on failure because the buffer may have been touched.
  char when[32] = "\n";
  if (ctime_r(&since, when) == nullptr) std::strcpy(when, "\n");
  out += " - ";
  out += when;
  return out;
}

// True when every TTY setting names the port "NONE": no stick is wanted.
bool no_port_wanted() {
  // An empty configuration has not asked for "NONE"; without this test the loop would fall through
  // to true and hide the warning.
  if (serdev.empty()) return false;
  for (const tty_setting& s : serdev)
    if (s.name != "NONE" && s.name != "none") return false;
  return true;
}

}  // namespace

// The table is indexed by the type number, so its order and the upper bound 10 must change
// together. Type 12 gives "?12?".
std::string interface_type_name(int type) {
  static const char* const names[] = {"NONE", "QOV", "WDE1", "SONIC", "ESP2", "ESP3", "RFXTRX", "ARDU", "WMOD", "KLF200", "NC"};
  if (type >= 0 && type <= 10) return names[type];
  return "?" + std::to_string(type) + "?";
}

void write_status_interfaces(int sock) {
  checkusb();
  // The form is left open here and closed after the loop, so that the port lines lie inside it.
  page_send(sock,
            "<form method='post' action='?sid=<!SID!>&m=1' target='mount'>"
            "<input type='hidden' name='cmd' value=''><input type='hidden' name='dev' value=''>"
            "<input type='hidden' name='hide' value='1'>");
  const time_t now = time(nullptr);
  bool open = false;
  for (const serial_interface* p = usbroot; p; p = p->next) {
    page_send(sock, port_line(*p, now));
    if (p->fd >= 0) open = true;
  }
  page_send(sock, "</form>");
  if (!open && !no_port_wanted())
    page_send(sock, "  <span style='color:red'>Kein TTY-Device connected!</span>\n\n");
  else
    page_send(sock, "\n");
}

void write_status_tty_settings(int sock) {
  std::string out = "\n  TTY Konfiguration:\n\n";
  for (const tty_setting& s : serdev) {
    const std::string settings = s.cflag ? unpackSERcflag(s.cflag, s.iflag) : std::string();
    // Type 0 means QOV in a setting, whereas the table has NONE at 0, so both special cases must
    // be tested before the lookup.
    const std::string type = s.type == 0 ? "QOV" : s.type == TTYTYPE_NONE ? "NONE" : interface_type_name(s.type);
    out += "\t" + html_escape(s.name) + ":" + settings + " {" + type + (s.assign_extra ? ":*" : "") + "}";
    if (s.flags & TTYSET_DEFAULT) out += " DEFAULT";
    if (s.flags & TTYSET_HIDE) out += " HIDE";
    if (s.flags & TTYSET_MAPLE) out += " MAPLE";
    if (s.flags & TTYSET_RAW) out += " RAW";
    if (s.flags & TTYSET_HEX) out += " HEX" + (s.hex_idle ? ":" + std::to_string(s.hex_idle) + "ms" : std::string());
    // The alive mode and command are printed only beside an idle limit. Stored mode 1 shows as 0
    // and other nonzero modes as 1, so a limit of 60 with mode 2 reads MAXIDLE:60:1.
    if (s.max_idle) {
      out += " MAXIDLE:" + std::to_string(s.max_idle);
      if (s.alive_mode) out += ":" + std::to_string(s.alive_mode == 1 ? 0 : 1);
      // Masking comes before escaping, so it works on the text as configured.
      if (s.alive_cmd) out += ":'" + html_escape(mask_secrets(*s.alive_cmd)) + "'";
    }
    if (s.init_text) out += " INIT:'" + html_escape(mask_secrets(*s.init_text)) + "'";
    if (s.init_delay) out += " INITDELAY:" + std::to_string(s.init_delay);
    out += "\n";
  }
  page_send(sock, out);
}
