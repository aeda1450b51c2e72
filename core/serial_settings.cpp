// Application of the per-port settings: type, terminal flags, port flags,
// idle watch and texts.
#include <cstring>

#include "core/serial_iface.h"
#include "core/tty_setting.h"

namespace {

// Settles what a port is and how it is to be opened. checkSERcflag looks up the port's entry in
// serdev, takes the type from that entry, from the kind already known or from the product text,
// and then derives the terminal flags, the port flags and the idle command. The order matters, as
// each of these steps uses the type, and the default idle command also needs the finished port
// flags. The results are stored in the port; opening it is left to the caller, who gets a count of
// the differences that matter.
struct product_rule {
  const char* prefix;
  int interface;  // -1 any, 0 / 1 only that interface, -2 any but 0, -3 any but 1
  uint8_t type;
  bool excluded;
};

// First match wins.
const product_rule product_rules[] = {
    {"CUL", 0, IFACE_QOV, false},
    {"CUN", -1, IFACE_QOV, false},
    {"MCP2200 ", -1, IFACE_QOV, false},
    {"CUL", -2, IFACE_NONE, true},
    {"TCM310", -1, IFACE_ESP3, false},
    {"EnOcean USB 300", -1, IFACE_ESP3, false},
    {"FAM-USB-", -1, IFACE_ESP3, false},
    {"ELV USB-WDE1", -1, IFACE_WDE1, false},
    {"RFXtrx433", -1, IFACE_RFXTRX, false},
    {"Arduino", -1, IFACE_ARDU, false},
    {"WiMOD", -1, IFACE_WMOD, false},
    {"eQ-3 HmIP", -1, IFACE_NONE, true},
    {"FAM V", 1, IFACE_ESP3, false},
    {"EnOcean Programmer V", 1, IFACE_ESP3, false},
    {"FAM V", -3, IFACE_NONE, true},
    {"EnOcean Programmer V", -3, IFACE_NONE, true},
};

// The prefix is compared with case. Rows with the same prefix work as a pair: "CUL" on interface 0
// takes the first row, while on interface 1 that row fails and the later -2 row excludes it.
bool rule_matches(const product_rule& r, const serial_interface& p) {
  if (std::strncmp(p.product, r.prefix, std::strlen(r.prefix)) != 0) return false;
  switch (r.interface) {
    case -1: return true;
    case -2: return p.usb_interface != 0;
    case -3: return p.usb_interface != 1;
    default: return p.usb_interface == r.interface;
  }
}

// The type by the product text, and whether the product is never opened.
uint8_t type_by_product(const serial_interface& p, bool& excluded) {
  excluded = false;
  for (const auto& r : product_rules) {
    if (!rule_matches(r, p)) continue;
    excluded = r.excluded;
    return r.type;
  }
  return IFACE_NONE;
}

// The tests run in order, so the vendor and product pair decides even when the type has a default
// of its own.
uint32_t default_cflag(const serial_interface& p, uint8_t type) {
  if (p.usb_vendor == 0x04D8 && p.usb_product == 0x00DF) return 0x8000003F;
  if (type == IFACE_RFXTRX) return 0x3F;
  if (type == IFACE_WMOD || type == IFACE_ESP3 || std::strstr(p.product, "LUFA Dual CDC Demo") ||
      std::strstr(p.product, "KELVORA4P"))
    return 0x1031;
  return 0x3D;
}

// The type overrules the configured RAW and HEX bits: an ESP3 port configured with HEX ends up
// with RAW set and HEX and MAPLE cleared. For types not named here, MAPLE survives only without
// RAW and HEX.
uint8_t flags_by_type(uint8_t flags, uint8_t type) {
  switch (type) {
    case IFACE_RFXTRX: return static_cast<uint8_t>((flags | IFACE_RAW | IFACE_HEX) & ~IFACE_MAPLE);
    case IFACE_ESP2:
    case IFACE_ESP3:
    case IFACE_WMOD:
    case IFACE_KLF200: return static_cast<uint8_t>((flags | IFACE_RAW) & ~(IFACE_HEX | IFACE_MAPLE));
    case IFACE_QOV:
    case IFACE_WDE1: return static_cast<uint8_t>(flags & ~(IFACE_RAW | IFACE_HEX));
    default:
      if (flags & (IFACE_RAW | IFACE_HEX)) return static_cast<uint8_t>(flags & ~IFACE_MAPLE);
      return flags;
  }
}

std::optional<std::string> default_alive(uint8_t type, uint8_t flags) {
  switch (type) {
    case IFACE_ESP2: return "AB|58";
    case IFACE_ESP3: return "05|08";
    case IFACE_WMOD: return "0101|00";
    case IFACE_KLF200: return "000C";
    default: break;
  }
  // No value means there is no default command for a raw port, whereas the empty string below is a
  // command that is present but empty.
  if (flags & IFACE_RAW) return std::nullopt;
  return std::string();
}

tty_setting* setting_of(const serial_interface& p) {
  for (auto& s : serdev)
    if ((p.tty[0] && s.name == p.tty) || (p.usb_path[0] && s.name == p.usb_path)) return &s;
  return nullptr;
}

}  // namespace

int checkSERcflag(serial_interface* iface) {
  if (!iface) return 0;
  serial_interface& p = *iface;
  tty_setting* set = setting_of(p);
  if (set) set->mark |= TTYMARK_MATCHED;

  uint8_t set_type = set ? set->type : 0;
  bool excluded = set_type == TTYTYPE_NC;
  if (p.usb_vendor == 0x03EB && std::strstr(p.product, "DFU")) excluded = true;

  uint8_t type;
  if (set_type) {
    // TTYTYPE_NONE is a configured choice and differs from 0: it stops the detection by product
    // text, while 0 lets it run.
    type = set_type == TTYTYPE_NONE ? static_cast<uint8_t>(IFACE_NONE) : set_type;
  } else {
    bool product_excluded = false;
    uint8_t by_product = type_by_product(p, product_excluded);
    if (p.kind) {
      type = p.kind;
    } else {
      type = by_product;
      p.kind = by_product;
      excluded = excluded || product_excluded;
    }
  }

  uint32_t cflag = 0;
  if (!excluded) {
    // An excluded port keeps 0. Otherwise a found value of 0x1031 stays when the entry gives none,
    // since 0x1031 & 0x100F is 0x1001; a value without any of those bits is replaced by the
    // default if there is an entry.
    cflag = set && set->cflag ? set->cflag : p.found_cflag;
    if (connect_all_usb || (set && !(cflag & 0x100F))) cflag = default_cflag(p, type);
  }
  uint8_t flags = flags_by_type(set ? set->flags : 0, type);

  // Must be counted before the fields below are overwritten. A ready port that is not open but has
  // terminal flags counts as a change too, even when its settings are the same.
  int changes = (cflag != p.cflag) + (type != p.type) + (((flags ^ p.flags) & IFACE_RAW) ? 1 : 0) +
                (p.state == PORT_READY && p.fd < 0 && cflag != 0 ? 1 : 0);

  p.cflag = cflag;
  p.iflag = set ? set->iflag : 0;
  p.flags = flags;
  p.type = type;
  p.max_idle = set ? uint32_t{set->max_idle} * 60 : 0;
  p.hex_idle = set ? set->hex_idle : 0;
  p.init_delay = set ? set->init_delay : 0;
  uint8_t mode = set ? set->alive_mode : 0;
  p.alive_flags = static_cast<uint8_t>((p.alive_flags & ~ALIVE_MODE_MASK) | (mode & ALIVE_MODE_MASK));

  if (set && set->alive_cmd)
    p.alive_cmd = set->alive_cmd;
  else if (mode)
    p.alive_cmd = default_alive(type, flags);
  else
    p.alive_cmd.reset();

  p.init_text = set ? set->init_text : std::nullopt;
  std::optional<std::string> extra = set ? set->assign_extra : std::nullopt;
  // Compared before the move below empties the local text; the flag is only set here, not cleared.
  if (extra != p.assign_extra) p.alive_flags |= ALIVE_EXTRA_CHANGED;
  p.assign_extra = std::move(extra);
  return changes;
}
