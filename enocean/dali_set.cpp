// Writing DALI device parameters: the device's settings, the maintenance
// channel, a channel's address and scenes; the commands go on to the
// frame builders.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/log.h"
#include "core/serial_iface.h"
#include "core/strutil.h"
#include "enocean/dali_bus.h"
#include "enocean/dali_device.h"
#include "enocean/dali_set.h"
#include "enocean/esp_link.h"
#include "registry/device_upkeep.h"
#include "registry/events.h"
#include "registry/script_text.h"

namespace {

// Stores settings of a DALI device and passes commands on to the code that builds frames. The
// setter picks its path by channel: -1 for the device, 0 for maintenance, above 0 for a lamp
// channel. ID and the scenes are handled before a gateway is looked up, so they can be set without
// one; what follows needs an interface and a CODE. Changes that the gateway handling must notice
// set update_dalibus.
int set_device_master(dali_device* d, const char* name, const char* value) {
  if (same_text(name, "DEVICE")) {
    // A name the store could not keep as one word is refused, never changed.
    if (!is_port_name(value, sizeof d->iface_name - 1)) {
      write_syslog(4, "QOV%02d%05d: DEVICE '%s' refused: no port name (blanks, quotes or too long)", d->type,
                   d->serial, printable_text(value).c_str());
      return SET_REFUSED;
    }
    // fix_param works on a copy, and the record takes the finished text in one step.
    char text[16];
    std::snprintf(text, sizeof text, "%s", value);
    fix_param(text);
    std::memcpy(d->iface_name, text, sizeof text);
  } else if (same_text(name, "CODE")) {
    // The text is the hexadecimal number as shown to people; it is turned into wire order first so
    // that the comparison with code is like with like.
    const uint32_t id = esp_id_of_number(static_cast<uint32_t>(std::strtoul(value, nullptr, 16)));
    if (id != d->code) {
      d->code = id;
      // The reachability of the old gateway says nothing about the new one, so both marks go and
      // UNREACH is left pending for publication.
      d->flags = (d->flags & ~(DALI_UNREACH | DALI_STICKY_UNREACH)) | DALI_UNREACH_PENDING;
      if (id) get_dalibus(id, d->iface_name);
      update_dalibus = true;
    }
  } else if (same_text(name, "CYCLIC_INFO_MSG") || same_text(name, "BIDI")) {
    const uint32_t bit = same_text(name, "BIDI") ? DALI_BIDI : DALI_CYCLIC_INFO;
    const uint32_t before = d->flags;
    if (dali_value(value) != 0)
      d->flags |= bit;
    else
      d->flags &= ~bit;
    if (before != d->flags) update_dalibus = true;
  } else if (same_text(name, "CHANNELS")) {
    // On a four-channel head "9" becomes 4 and is stored as 3; a one-channel head stays at 1.
    const int n = std::clamp(static_cast<int>(dali_value(value)), 1, std::clamp<int>(d->channels, 1, DALI_MAX_CHANNELS));
    if (n != dali_channels_in_use(d)) {
      d->flags = (d->flags & ~DALI_CHANNELS_MASK) | static_cast<uint32_t>(n - 1);
      // Must follow the new flags, because the sync reads the count in use from them and clears
      // the channels above it.
      _sync_dali_paramsets(d, 99, 0);
      reset_device_fw(d);
      update_dalibus = true;
    }
  }
  return 0;
}

// ID: "G3" / "B" / "12", or "G3:12" (commands to group 3, queries and
// answers at ballast 12).
int set_id(dali_device* d, int i, const char* value) {
  // "G3:12" first parses as 67. The part after the colon is short address 12, so id becomes 12 and
  // alt 67 | 0x80 = 0xC3. "5:5" needs no alt, and with "G3:G4" the second part is no ballast, so
  // id stays 67.
  uint8_t id = ParseID(value);
  uint8_t alt = 0;
  if (const char* colon = std::strchr(value, ':')) {
    const uint8_t ballast = ParseID(colon + 1);
    if (dali_short_address(ballast)) {
      const uint8_t commands = ParseID(std::string(value, colon).c_str());
      if (commands != ballast) alt = static_cast<uint8_t>(commands | DALI_ALT_SET);
      id = ballast;
    }
  }
  // Stored before the comparison, so a change of the command address alone takes effect without
  // resetting the channel. That case returns 0.
  d->alt_address[i] = alt;
  if (id == d->id[i]) return 0;
  d->flags &= ~(DALI_UNREACH | DALI_STICKY_UNREACH | DALI_UNREACH_PENDING);
  d->id[i] = id;
  // Level, colour and status belonged to the old address. They are reset before the publications
  // below so that these carry the new values.
  d->state[i] = 0;
  d->rgbw = 0xFFFFFFFFu;
  d->status[i] = 0;
  const auto ch = static_cast<int16_t>(i + 1);
  dali_publish(d, ch, "IODEVICE_COMERROR");
  const int sub = dali_subtype_of(d);
  if (sub != DALI_KEY) {
    dali_bus* bus = find_dalibus(d->code);
    // Registers the new ballast and asks for its status. Without the known bit,
    // request_status_after in the receiver would mask it out.
    if (bus && dali_short_address(id) && (d->flags & (DALI_BIDI | DALI_CYCLIC_INFO))) {
      bus->known_ballasts |= ballast_bit(id);
      bus->status_query |= ballast_bit(id);
    }
    if (sub == DALI_DIMMER) dali_publish(d, ch, "LEVEL");
    if (sub == DALI_RGBW) {
      dali_publish(d, ch, "RGBW");
      dali_publish(d, ch, "LEVEL");
    }
    if (sub == DALI_SWITCH) dali_publish(d, ch, "STATE");
    dali_publish(d, ch, "DAPC_LEVEL");
    dali_publish(d, ch, "WORKING");
  }
  send_rpc_events(0);
  update_dalibus = true;
  return 1;
}

// The names that become frames on the bus (ON_TIME and the scenes kept for
// the keys are settings).
bool sends_frames(const char* name) {
  // Decides what is refused when there is no gateway. A command missing from this list would
  // return 0 there, as if it had been accepted.
  static const char* const commands[] = {"SEND",  "DAPC_LEVEL", "SEND_CMD", "RESET",     "GOTO_SCENE", "PRESS_SHORT",
                                         "PRESS_LONG", "STATE", "LEVEL",    "OLD_LEVEL", "TOGGLE",     "INSTALL_TEST",
                                         "FADE_TIME",  "FADE_RATE", "RAMP_TIME", "RGBW",  "COLOR"};
  for (const char* c : commands)
    if (same_text(name, c)) return true;
  return false;
}

}  // namespace

// The words must be in lower case; other text without a leading number gives 0.
double dali_value(const char* text) {
  if (!text) return 0;
  if (!std::strcmp(text, "true")) return 1;
  if (!std::strcmp(text, "false")) return 0;
  return std::strtod(text, nullptr);
}

uint8_t dali_command_address(const dali_device* d, int i) {
  return d->alt_address[i] & DALI_ALT_SET ? d->alt_address[i] & 0x7F : d->id[i];
}

int _set_dali_parameter(device* dev, int16_t channel, const char* name, const char* value) {
  dali_device* d = as_dali(dev);
  const int sub = dali_subtype_of(dev);
  if (!d || !name || !value || sub < 0 || sub > DALI_RGBW) return 0;
  if (channel == -1) return set_device_master(d, name, value);
  if (channel == 0) {
    // Writing any value clears the mark; the value is not read.
    if (same_text(name, "STICKY_UNREACH")) d->flags &= ~DALI_STICKY_UNREACH;
    return 0;
  }
  if (channel < 0) return 0;
  // A channel above the head's count is taken as the last one, so the index stays inside the
  // arrays.
  const int i = dali_channel_index(d, channel);
  if (same_text(name, "ID")) return set_id(d, i, value);
  if (same_text(name, "SCENE_SHORT") || same_text(name, "SCENE_LONG")) {
    (same_text(name, "SCENE_SHORT") ? d->scene0 : d->scene1)[i] = static_cast<uint8_t>(dali_value(value));
    return 0;
  }
  serial_interface* iface = get_interface(IFACE_ESP3, d->iface_name);
  dali_bus* bus = iface && d->code ? get_dalibus(d->code, d->iface_name) : nullptr;
  if (!bus) {
    if (!sends_frames(name)) return 0;
    write_syslog(4, "QOV%02d%05d:%d.%s refused: no DALI gateway to send it", d->type, d->serial, channel, name);
    return SET_REFUSED;
  }
  if (same_text(name, "SEND")) return dali_set_send(d, i, bus, name, value);
  // -1 means that the name is not known to that function, so the next one is tried. A name neither
  // knows ends as 0.
  const int command = dali_set_command(d, i, bus, name, value);
  if (command != -1) return command;
  const int sequence = dali_set_sequence(d, i, bus, name, value);
  return sequence != -1 ? sequence : 0;
}
