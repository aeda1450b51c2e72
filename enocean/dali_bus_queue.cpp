// The frame ring of a DALI bus: queueing, the paced transmission of the
// frame at the read index, the answer that lets it go, and the gateway that
// stays silent.
#include <sys/time.h>
#include <syslog.h>

#include <string>

#include "core/config.h"
#include "core/log.h"
#include "core/loop_later.h"
#include "core/serial_iface.h"
#include "enocean/dali_bus.h"
#include "enocean/esp_startup.h"
#include "enocean/dali_device.h"
#include "enocean/esp_link.h"
#include "enocean/esp_send.h"

namespace {

// Frames go at least half a second apart, each at most five times.
constexpr int64_t DALI_PACING_US = 500000;
constexpr uint8_t DALI_TRANSMISSIONS = 5;

int64_t now_us() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  return int64_t{tv.tv_sec} * 1000000 + tv.tv_usec;
}

bool tracing() { return par_num(P_LOGLEVEL) != 0; }

uint8_t next_index(uint8_t i) { return static_cast<uint8_t>((i + 1) & (DALI_RING - 1)); }

// Five transmissions without an answer: the lamps behind the frame are
// unreachable. The frame's own device, or every lamp of the gateway that
// reports back.
void gateway_silent(dali_bus* bus, device* owner) {
  std::string named;
  if (dali_device* d = owner ? as_dali(owner) : nullptr) {
    d->flags |= DALI_UNREACH | DALI_STICKY_UNREACH | DALI_UNREACH_PENDING;
    char text[24];
    std::snprintf(text, sizeof text, " (QOV%02d%05d)", d->type, d->serial);
    named = text;
  } else {
    for (device* dev = device_list; dev; dev = dev->next) {
      dali_device* l = as_dali(dev);
      if (!l || l->code != bus->id || !(l->flags & (DALI_BIDI | DALI_CYCLIC_INFO))) continue;
      l->flags |= DALI_UNREACH | DALI_UNREACH_PENDING;
      if (l->flags & DALI_CYCLIC_INFO) l->flags |= DALI_STICKY_UNREACH;
    }
  }
  if (!(bus->bus_flags & DALI_BUS_UNREACH_LOGGED)) {
    write_syslog(LOG_WARNING, "DALI EnOcean gateway(%08X) unreachable!%s", esp_id_number(bus->id), named.c_str());
    bus->bus_flags |= DALI_BUS_UNREACH_LOGGED;
  }
}

// A frame that sets a lamp's level outright: a direct arc power level, or
// OFF, RECALL MAX LEVEL, RECALL MIN LEVEL, to a short address, a group or
// all (the addresses 80 to 126 are the special commands).
bool sets_level(uint16_t frame) {
  const int address = frame >> 9;
  if (address >= 80 && address != 127) return false;
  if (!(frame & 0x100)) return true;
  const int command = frame & 0xFF;
  return command == 0x00 || command == 0x05 || command == 0x06;
}

// In a full ring: the levels waiting for the same address as a new level
// go (the frame in flight stays), the frames behind them move up. True
// when a place was made.
bool drop_waiting_levels(dali_bus* bus, uint16_t frame) {
  if (!sets_level(frame)) return false;
  uint8_t keep = bus->rd;
  if (bus->attempts > 0) keep = next_index(keep);  // sent, its answer awaited
  bool dropped = false;
  for (uint8_t i = keep; i != bus->wr; i = next_index(i)) {
    const uint16_t waiting = bus->frames[i];
    if ((waiting >> 9) == (frame >> 9) && sets_level(waiting)) {
      if (tracing())
        ddprintf("DALI addr(%08X) buffer drop[%d] %04X for %04X\n", esp_id_number(bus->id), i, waiting, frame);
      dropped = true;
      continue;
    }
    bus->frames[keep] = waiting;
    bus->frame_device[keep] = bus->frame_device[i];
    keep = next_index(keep);
  }
  bus->wr = keep;
  return dropped;
}

// The head frame was answered while its send still waited for the module:
// the answer's own send check found the frame being handed over. The next
// frame goes once the spacing from this transmission has passed, from the
// loop rather than at the bus's next periodic work.
void send_after_spacing(dali_bus* bus, int64_t sent_us) {
  bus->last_send_us = sent_us;  // the answer cleared it
  if (!bus_waiting(bus)) return;
  const int64_t left_us = sent_us + DALI_PACING_US - now_us();
  const uint32_t id = bus->id;
  run_later(left_us > 0 ? static_cast<long>((left_us + 999) / 1000) : 0,
            [id] { check_dali_buffer(nullptr, find_dalibus(id)); });
}

}  // namespace

int dali_ring_room(const dali_bus* bus) {
  if (!bus) return 0;
  return DALI_RING - 1 - ((bus->wr - bus->rd) & (DALI_RING - 1));
}

void dali_ring_refused(dali_bus* bus) {
  if (!bus) return;
  bus->refused++;
  if (bus->bus_flags & DALI_BUS_FULL_LOGGED) return;
  write_syslog(LOG_WARNING, "DALI buffer(%d) overflow: gateway(%08X) refuses commands until it has room",
               DALI_RING - 1, esp_id_number(bus->id));
  bus->bus_flags |= DALI_BUS_FULL_LOGGED;
}

int queue_dali_packet(dali_bus* bus, device* dev, uint16_t frame) {
  if (!bus || !bus->id) return 0;
  if (next_index(bus->wr) == bus->rd && !drop_waiting_levels(bus, frame)) {
    dali_ring_refused(bus);
    return 0;
  }
  if (bus->bus_flags & DALI_BUS_FULL_LOGGED && dali_ring_room(bus) > 1) {
    write_syslog(LOG_NOTICE, "DALI buffer of gateway(%08X) has room again, %u commands were refused",
                 esp_id_number(bus->id), bus->refused);
    bus->bus_flags &= static_cast<uint8_t>(~DALI_BUS_FULL_LOGGED);
    bus->refused = 0;
  }
  if (tracing()) {
    char address[16] = "";
    if (dev) std::snprintf(address, sizeof address, "QOV%02d%05d", dev->type, dev->serial);
    ddprintf("DALI addr(%08X) buffer write[%d] %04X (%s)\n", esp_id_number(bus->id), bus->wr, frame, address);
  }
  bus->frames[bus->wr] = frame;
  bus->frame_device[bus->wr] = dev;
  bus->wr = next_index(bus->wr);
  return 1;
}

int _send_dali_enocean(serial_interface* iface, uint32_t id, uint16_t frame) {
  const uint8_t message[2] = {static_cast<uint8_t>(frame >> 8), static_cast<uint8_t>(frame)};
  return send_esp3_rmgmt_packet(iface, DALI_FUNCTION_FRAME, DALI_MANUFACTURER, id, 2, message);
}

void send_next_dali_frame(serial_interface* iface, dali_bus* bus) {
  if (!bus || !bus_waiting(bus)) return;
  const int64_t now = now_us();
  if (bus->last_send_us && now - bus->last_send_us < DALI_PACING_US) return;
  if (!iface) iface = get_interface(IFACE_ESP3, bus->tty_name);
  if (!iface || esp_startup_running(iface)) return;  // the module's start-up goes first
  dali_send_free = false;
  bus->last_send_us = now;
  bus->attempts++;
  const uint8_t slot = bus->rd;
  const uint16_t frame = bus->frames[slot];
  if (bus->attempts <= DALI_TRANSMISSIONS) {
    if (tracing())
      ddprintf("DALI addr(%08X) buffer read[%d] %04X -> send\n", esp_id_number(bus->id), slot, frame);
    const int accepted = _send_dali_enocean(iface, bus->id, frame);
    dali_send_free = true;
    // Its answer came during the wait and the ring has moved on already.
    if (bus->rd != slot) {
      send_after_spacing(bus, now);
      return;
    }
    // A refused telegram drops its frame.
    if (!accepted && bus_waiting(bus)) {
      bus->attempts = 0;
      bus->rd = next_index(bus->rd);
    }
    return;
  }
  gateway_silent(bus, bus->frame_device[slot]);
  dali_send_free = true;
  bus->attempts = 0;
  bus->rd = next_index(bus->rd);
}

void check_dali_buffer(serial_interface* iface, dali_bus* bus) {
  if (!bus || !bus->id || !bus_waiting(bus)) return;
  if (dali_send_free)
    send_next_dali_frame(iface, bus);
  else if (tracing())
    ddprintf("check_dali_buffer() already processing!\n");
}

void dalibus_del_dalicmd(serial_interface* iface, dali_bus* bus, uint16_t frame) {
  if (!bus) return;
  // Only the frame that went out and is waited for.
  if (bus_waiting(bus) && bus->attempts > 0 && bus->frames[bus->rd] == frame) {
    if (tracing()) ddprintf("DALI addr(%08X) buffer del[%d] %04X\n", esp_id_number(bus->id), bus->rd, frame);
    bus->last_send_us = 0;
    bus->attempts = 0;
    bus->rd = next_index(bus->rd);
  }
  check_dali_buffer(iface, bus);
}
