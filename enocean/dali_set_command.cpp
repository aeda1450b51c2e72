// One-frame DALI commands of a lamp channel: levels, switching, scenes,
// raw commands; the channel's WORKING mark and its ON_TIME timer.
#include <cstdint>
#include <cstring>
#include <ctime>

#include "core/config.h"
#include "core/log.h"
#include "core/strutil.h"
#include "enocean/dali_bus.h"
#include "enocean/dali_device.h"
#include "enocean/dali_set.h"
#include "registry/events.h"

namespace {

// Turns a parameter write into one 16-bit DALI frame, queues it and updates the channel's marks.
// build fills a small record from the name and value; dali_set_command then packs the address
// above bit 8, so RECALL_MAX to group 3 is 67 << 9 | 0x105 = 0x8705. WORKING, the remembered level
// and the timer change after the frame was queued, so a full ring leaves those untouched.
constexpr uint16_t CMD = 0x100;  // a command, not a direct level
constexpr uint16_t OFF = 0x100;
constexpr uint16_t RECALL_MAX = 0x105;
constexpr uint16_t GO_TO_SCENE = 0x110;
constexpr uint16_t RESET = 0x120;


// The defaults describe a write that sends nothing and returns 0; build sets what its command
// needs.
struct built {
  bool frame = false;      // a frame to queue
  uint16_t command = 0;    // level, or CMD + command number
  uint8_t address = 0;
  bool own_address = true; // to the channel's command address
  bool switching = false;
  int result = 0;
};

void level_frame(built& b, uint16_t command) {
  b.frame = true;
  b.command = command;
  b.switching = true;
}

// The level after OFF: the last one, or the maximum when there was none.
uint16_t back_on(const dali_device* d, int i) { return d->oldstate[i] ? d->oldstate[i] : RECALL_MAX; }

// LEVEL runs from 0 to 1, so 0.5 becomes 50 percent and level 229. With the filter on, a level
// equal to levelset sends no frame but still returns 1.
void set_level(dali_device* d, int i, const char* name, const char* value, built& b) {
  b.result = 1;
  const uint8_t level = DALIpower2state(dali_value(value) * 100);
  if (!par_num(P_LEVELFILTER) || d->levelset[i] != level) {
    ddprintf("DALI send %s (%02X) state(%02X) levelset(%02X)\n", name, level, d->state[i], d->levelset[i]);
    d->status[i] &= static_cast<uint8_t>(~DALI_BLOCK_MASK);
    // levelset keeps the level from before this change. After going from 0 to 229 it holds 0, so
    // with the filter on a LEVEL of 0 that follows is held back.
    d->levelset[i] = d->state[i];
    level_frame(b, level);
    return;
  }
  ddprintf("DALI block %s (%02X) state(%02X) levelset(%02X)\n", name, level, d->state[i], d->levelset[i]);
  // Restarts a running block counter at 1; a counter of 0 stays 0.
  if (d->status[i] & DALI_BLOCK_MASK) d->status[i] = static_cast<uint8_t>((d->status[i] & ~DALI_BLOCK_MASK) | 1);
}

void set_old_level(dali_device* d, int i, const char* name, built& b) {
  b.result = 1;
  // A lamp that is already on keeps its level, and the write still counts as done.
  if (d->state[i] != 0) return;
  const uint16_t command = back_on(d, i);
  ddprintf("DALI send %s (%02X)\n", name, command);
  d->status[i] &= static_cast<uint8_t>(~DALI_BLOCK_MASK);
  d->levelset[i] = d->state[i];
  level_frame(b, command);
}

// False means an unknown name, not a failure. A known name can return true without a frame, as
// RESET does for 0.
bool build(dali_device* d, int i, const char* name, const char* value, built& b) {
  const long v = static_cast<long>(dali_value(value));
  const int sub = dali_subtype_of(d);
  if (same_text(name, "DAPC_LEVEL")) {
    level_frame(b, static_cast<uint16_t>(v & 0xFF));
    b.result = 1;
  } else if (same_text(name, "SEND_CMD")) {
    long n = v;
    // A negative number goes to the channel's own id instead of its command address. With id 12
    // and command group 3, -5 sends command 0x105 to ballast 12, and the channel is not marked as
    // working.
    if (n < 0) {
      n = -n;
      b.address = d->id[i];
      b.own_address = false;
    }
    b.frame = true;
    b.command = static_cast<uint16_t>(CMD + (n & 0xFF));
  } else if (same_text(name, "RESET")) {
    b.frame = v != 0;
    b.command = RESET;
  } else if (same_text(name, "GOTO_SCENE")) {
    b.frame = true;
    // Scene numbers wrap at 16: 17 gives 0x111, the same as scene 1.
    b.command = static_cast<uint16_t>(GO_TO_SCENE + (v & 15));
  } else if (same_text(name, "PRESS_SHORT") || same_text(name, "PRESS_LONG")) {
    b.frame = true;
    b.command = static_cast<uint16_t>(GO_TO_SCENE + ((same_text(name, "PRESS_SHORT") ? d->scene0 : d->scene1)[i] & 15));
  } else if (same_text(name, "STATE")) {
    level_frame(b, v ? RECALL_MAX : OFF);
    b.result = 1;
  } else if (same_text(name, "LEVEL")) {
    set_level(d, i, name, value, b);
  } else if (same_text(name, "OLD_LEVEL")) {
    set_old_level(d, i, name, b);
  } else if (same_text(name, "TOGGLE") || same_text(name, "INSTALL_TEST")) {
    // Dimming lamps return to their last level and go off by direct level 0; the other kinds use
    // the commands RECALL_MAX and OFF.
    const bool dims = sub == DALI_DIMMER || sub == DALI_RGBW;
    if (d->state[i] == 0)
      level_frame(b, dims ? back_on(d, i) : RECALL_MAX);
    else
      level_frame(b, dims ? 0 : OFF);
  } else {
    return false;
  }
  return true;
}

// A frame that changes what the lamp shows.
bool shows(uint16_t command) {
  // Without the CMD bit the low byte is a direct level, which changes the light by itself.
  if (!(command & CMD)) return true;
  const int n = command & 0xFF;
  return n <= 8 || (n >= 0x10 && n <= 0x20);
}

}  // namespace

int dali_set_command(dali_device* d, int i, dali_bus* bus, const char* name, const char* value) {
  built b;
  b.address = dali_command_address(d, i);
  if (!build(d, i, name, value, b)) return -1;
  if (!b.frame) return b.result;
  // A command the ring cannot take is answered as refused, never as sent.
  if (!queue_dali_packet(bus, d, static_cast<uint16_t>(b.address << 9 | b.command))) return SET_REFUSED;
  if (dali_subtype_of(d) != DALI_KEY && b.own_address && shows(b.command)) {
    // Remembers direct levels other than 0 for back_on, so switching off does not erase the level
    // to return to.
    if (!(b.command & CMD) && b.command) d->oldstate[i] = static_cast<uint8_t>(b.command);
    // WORKING is set for channels with a separate command address, or for a single ballast when
    // DALI_BIDI is on.
    if ((d->alt_address[i] & DALI_ALT_SET) || (dali_short_address(b.address) && (d->flags & DALI_BIDI))) {
      d->status[i] |= DALI_WORKING;
      dali_publish(d, static_cast<int16_t>(i + 1), "WORKING");
      send_rpc_events(0);
      b.result = 1;
    }
  }
  if (b.switching) {
    // ON_TIME counts for one switching command. With 30 stored, the timer is set 30 seconds ahead
    // and on_time returns to 0; the next switching without a new ON_TIME cancels that timer.
    if (d->on_time[i] == 0) {
      d->timer[i] = 0;
    } else {
      d->timer[i] = static_cast<int32_t>(time(nullptr)) + d->on_time[i];
      d->on_time[i] = 0;
    }
  }
  check_dali_buffer(nullptr, bus);
  return b.result;
}
