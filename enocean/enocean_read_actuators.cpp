// Value reads of the actuators with own sender IDs (type 36). ID_BASE with
// LOCK off refreshes the device's base ID from its gateway.
#include <cstring>

#include "core/config.h"
#include "core/serial_iface.h"
#include "enocean/enocean_read.h"
#include "enocean/esp_startup.h"

namespace {

using A = eno_actuator_device;
using G = eno_intesis_device;
using V = eno_valve_device;
using S = eno_sender_device;

// The gateway's base ID while LOCK is off: the ESP3 gateway of the
// device's interface name, else the ESP2 one; kept when there is none or
// its base is not known yet.
eno_text id_base(uint32_t& id_base, uint32_t flags, const char* iface_name) {
  // This is the bit the LOCK rows report. While it is set the stored base is returned untouched;
  // while it is clear the read may write to the device, since id_base refers to the device's own
  // field.
  if (!(flags & 8)) {
    serial_interface* p = get_interface(IFACE_ESP3, iface_name);
    // The ESP2 lookup runs only when no ESP3 interface has that name. An ESP3 gateway whose base
    // is still unknown does not fall through to ESP2; the stored base is returned instead.
    if (!p) p = get_interface(IFACE_ESP2, iface_name);
    if (p && esp_base_known(p)) id_base = esp_base_id(p);
  }
  return eno_hexid(id_base);
}

// Channel 1..8 for the per-channel reads, whatever was asked.
int c8(int ch) { return ch < 1 ? 1 : ch > ENO_ACT_CHANNELS ? ENO_ACT_CHANNELS : ch; }

// The channel's EEP as the index of its value list.
eno_text channel_eep(A& d, int ch) {
  const int c = c8(ch) - 1;
  const int type = d.eeptype[c];
  // Function 11 yields 1 for type 4, function 12 yields 2 for type 1, and function 0 turns types 1
  // to 8 into 3 to 10. Every other pair gives 0, so a result of 0 also covers combinations the
  // list does not know.
  switch (d.func[c]) {
    case 0x11: return eno_num(type == 4 ? 1 : 0);
    case 0x12: return eno_num(type == 1 ? 2 : 0);
    case 0: return eno_num(type >= 1 && type <= 8 ? type + 2 : 0);
    default: return eno_num(0);
  }
}

// One bit inverts all channels of a blind actuator, whereas the switches keep one inversion bit
// per channel.
bool blind_inverted(const A& d) { return d.flags & (1u << 16); }

// Reads of the three kinds, in order; the kind's own rows follow them.
const eno_read_row<A> actuator[] = {
    {"CYCLIC_INFO_MSG", nullptr, [](A& d, int) { return eno_bit(d.flags, 17); }},
    {"UNREACH", nullptr, [](A& d, int) { return eno_bit(d.flags, 18); }},
    {"STICKY_UNREACH", nullptr, [](A& d, int) { return eno_bit(d.flags, 20); }},
    {"LOCK", nullptr, [](A& d, int) { return eno_bit(d.flags, 3); }},
    {"ID_BASE", nullptr, [](A& d, int) { return id_base(d.id_base, d.flags, d.iface_name); }},
    {"COMMAND", nullptr, [](A& d, int) { return eno_num(d.flags & 7); }},
    {"DEV_TIMER", nullptr, [](A& d, int) { return eno_bit(d.flags, 19); }},
    {"DEV_TIMER_MS", nullptr, [](A& d, int) { return eno_bit(d.flags, 19); }},
    {"EEP", nullptr, channel_eep},
    {"INHIBIT", nullptr, [](A& d, int ch) { return eno_bit(d.inhibit, c8(ch) - 1); }},
    {"ID", nullptr, [](A& d, int ch) { return eno_num(d.id[c8(ch) - 1]); }},
    {"TEACH", nullptr, [](A& d, int ch) { return eno_bit(d.flags, c8(ch) + 7); }},
    {"CODE", nullptr, [](A& d, int ch) { return d.code[c8(ch) - 1] ? eno_hexid(d.code[c8(ch) - 1]) : std::nullopt; }},
    {"LEARN", nullptr, [](A&, int) { return eno_num(0); }},
    {"RAMP_TIME", nullptr, [](A& d, int ch) { return eno_fixed(d.ramptime[c8(ch) - 1] / 10.0, 1); }},
};

// Inversion bits lie at channel + 23, so channel 1 uses bit 24 and channel 8 bit 31. The channel
// goes through c8 first, which keeps the shift within the 32-bit flags and the array index in
// range.
const eno_read_row<A> switches[] = {
    {"INVERT", nullptr, [](A& d, int ch) { return eno_bit(d.flags, c8(ch) + 23); }},
    {"WORKING", nullptr, [](A& d, int ch) { return eno_num(d.offtime[c8(ch) - 1] != 0); }},
    {"STATE", nullptr,
     [](A& d, int ch) {
       // Any nonzero state counts as on, and the inversion bit then flips it: a stored 0 on an
       // inverted channel reads as 1. POWER and ENERGY_COUNTER are not affected.
       const bool on = d.state[c8(ch) - 1] != 0;
       return eno_num(((d.flags >> (c8(ch) + 23)) & 1) ? !on : on);
     }},
    {"POWER", nullptr, [](A& d, int ch) { return eno_num(d.power[c8(ch) - 1]); }},
    {"ENERGY_COUNTER", nullptr, [](A& d, int ch) { return eno_num(d.energy[c8(ch) - 1]); }},
};

// The scale of the stored level depends on the low three flag bits, the value that COMMAND reads.
// With 1 the level is divided by 100, so 50 gives 0.50; with any other value it is divided by 255,
// so 255 gives 1.00.
const eno_read_row<A> dimmers[] = {
    {"WORKING", nullptr, [](A& d, int ch) { return eno_num(d.offtime[c8(ch) - 1] != 0); }},
    {"LEVEL", nullptr,
     [](A& d, int ch) { return eno_fixed(d.state[c8(ch) - 1] / ((d.flags & 7) == 1 ? 100.0 : 255.0), 2); }},
    {"POWER", nullptr, [](A& d, int ch) { return eno_num(d.power[c8(ch) - 1]); }},
    {"ENERGY_COUNTER", nullptr, [](A& d, int ch) { return eno_num(d.energy[c8(ch) - 1]); }},
};

// WORKING and DIRECTION both come from the low two bits of bdir, so a change to their meaning
// affects both rows. The inversion applies to LEVEL and DIRECTION, while the running times are
// returned as stored.
const eno_read_row<A> blinds[] = {
    {"INVERT", nullptr, [](A& d, int) { return eno_bit(d.flags, 16); }},
    {"WORKING", nullptr, [](A& d, int ch) { return eno_num((d.bdir[c8(ch) - 1] & 3) != 0); }},
    {"REFERENCE_RUNNING_TIME_TOP_BOTTOM", nullptr, [](A& d, int ch) { return eno_num(d.rt_down[c8(ch) - 1]); }},
    {"REFERENCE_RUNNING_TIME_BOTTOM_TOP", nullptr, [](A& d, int ch) { return eno_num(d.rt_up[c8(ch) - 1]); }},
    {"REFERENCE_RUN_COUNTER", nullptr, [](A& d, int ch) { return eno_num(d.refcount[c8(ch) - 1]); }},
    {"LEVEL", nullptr,
     [](A& d, int ch) {
       // The position is a percentage, mirrored when inverted: a stored 30 reads as 0.30 normally
       // and as 0.70 on an inverted device.
       const int s = d.state[c8(ch) - 1];
       return eno_fixed((blind_inverted(d) ? 100 - s : s) / 100.0, 2);
     }},
    {"DIRECTION", nullptr,
     [](A& d, int ch) {
       // Masking drops the higher bits of bdir before the comparison. Inversion swaps 1 and 2 but
       // must leave 0 alone, or a blind at rest would seem to move.
       const int dir = d.bdir[c8(ch) - 1] & 3;
       return eno_num(blind_inverted(d) && dir ? (dir == 1 ? 2 : 1) : dir);
     }},
};

// Rows with a channel test answer on that channel alone; elsewhere the caller's text stays as it
// was. LEARN is 1 if any of bits 8 to 10 is set, and TEACH is bit 11. Temperatures are kept in
// tenths, so 215 reads as 21.50 for TEMPERATURE and 21.5 for SETPOINT. VANE and SPEED share one
// byte: VANE is the signed upper half, so 0x30 gives 3 and 0xF0 gives -1, and SPEED is the lower
// half.
const eno_read_row<G> intesis[] = {
    {"CYCLIC_INFO_MSG", nullptr, [](G& d, int) { return eno_bit(d.flags, 17); }},
    {"UNREACH", nullptr, [](G& d, int) { return eno_bit(d.flags, 18); }},
    {"STICKY_UNREACH", nullptr, [](G& d, int) { return eno_bit(d.flags, 20); }},
    {"LOCK", nullptr, [](G& d, int) { return eno_bit(d.flags, 3); }},
    {"ID_BASE", nullptr, [](G& d, int) { return id_base(d.id_base, d.flags, d.iface_name); }},
    {"ID", nullptr, [](G& d, int) { return eno_num(d.id); }},
    {"LEARN", nullptr, [](G& d, int) { return eno_num((d.flags & 0x700) != 0); }},
    {"TEACH", nullptr, [](G& d, int) { return eno_bit(d.flags, 11); }},
    {"TEMPERATURE", nullptr, [](G& d, int) { return eno_fixed(d.temperature / 10.0, 2); }},
    {"SETPOINT", nullptr, [](G& d, int) { return eno_fixed(d.setpoint / 10.0, 1); }},
    {"STATE", eno_ch<3>, [](G& d, int) { return eno_bit(d.db0, 0); }},
    {"MODE", eno_ch<4>, [](G& d, int) { return eno_num(static_cast<int8_t>(d.mode)); }},
    {"VANE", eno_ch<4>, [](G& d, int) { return eno_num(static_cast<int8_t>(d.fanvane) >> 4); }},
    {"SPEED", eno_ch<4>, [](G& d, int) { return eno_num(d.fanvane & 15); }},
    {"ROOM", eno_ch<4>, [](G& d, int) { return eno_bits2(d.db0, 1); }},
    {"ALARM", eno_ch<5>, [](G& d, int) { return eno_bit(d.flags, 16); }},
    {"ERROR", eno_ch<5>, [](G& d, int) { return eno_num(d.error); }},
};

// The bars around the name force a whole-word match; without them TEMPERATURE would also be found
// inside ACTUAL_TEMPERATURE. The list therefore needs a bar before its first and after its last
// entry. A missing list contains nothing.
bool has_datapoint(const std::optional<std::string>& list, const char* name) {
  return list && list->find(std::string("|") + name + "|") != std::string::npos;
}

// Whether a link to a controller datapoint can work.
eno_text link_check(V& d, int ch) {
  // The table calls this for channels 1 and 2 only, so anything but 1 means the second link. The
  // checks run from the basic to the specific and the first failure is the answer, so a later
  // problem shows up only once the earlier ones are gone.
  const bool first = ch == 1;
  const std::optional<std::string>& type = first ? d.link1_type : d.link2_type;
  const std::optional<std::string>& dps = first ? d.link1_dps : d.link2_dps;
  const std::optional<std::string>& iface = first ? d.link1_iface : d.link2_iface;
  const std::optional<std::string>& address = first ? d.hmaddress : d.hmaddress1;
  if (!type) return std::string("HMSERIAL not found!");
  // The first link supplies a temperature and the second a setpoint. One of the accepted names is
  // enough, and the message names just the main one.
  if (first ? !has_datapoint(dps, "TEMPERATURE") && !has_datapoint(dps, "ACTUAL_TEMPERATURE")
            : !has_datapoint(dps, "SETPOINT") && !has_datapoint(dps, "SET_TEMPERATURE") &&
                  !has_datapoint(dps, "SET_POINT_TEMPERATURE"))
    return std::string(first ? "TEMPERATURE not found!" : "SETPOINT not found!");
  const std::string i = iface.value_or("");
  // A parameter of 0 means this interface is not subscribed to, so the answer names the setting to
  // change. Other interface names skip both tests.
  if (i == "BidCos-RF" && par_num(P_SUBSCRIBE_RF) == 0) return std::string("set SUBSCRIBE-RF!");
  if (i == "BidCos-Wired" && par_num(P_SUBSCRIBE_WR) == 0) return std::string("set SUBSCRIBE-WR!");
  // The daemon's own temperature files answer under its pseudo addresses.
  const bool file = i == "FILE" || (address && address->rfind("QOV-THFILE:", 0) == 0);
  // Only the first link can come from a temperature file, recognised by its interface or its
  // address prefix, and it needs a configured directory.
  if (first && file && par(P_TH_DIR)[0] == 0) return std::string("set TH-DIR!");
  return std::string("OK!");
}

// For the temperature names the tests for channel 1 and for any other channel exclude each other,
// so exactly one row answers: the temperature field on channel 1, valve_temp elsewhere. Widening
// one test would let the later row overwrite the earlier.
const eno_read_row<V> valve[] = {
    {"CYCLIC_INFO_MSG", nullptr, [](V& d, int) { return eno_bit(d.flags, 17); }},
    {"UNREACH", nullptr, [](V& d, int) { return eno_bit(d.flags, 18); }},
    {"STICKY_UNREACH", nullptr, [](V& d, int) { return eno_bit(d.flags, 20); }},
    {"SELFCONTROL", nullptr, [](V& d, int) { return eno_bit(d.flags, 2); }},
    {"LOCK", nullptr, [](V& d, int) { return eno_bit(d.flags, 3); }},
    {"CODE", nullptr, [](V& d, int) { return eno_hexid(d.code); }},
    {"ID_BASE", nullptr, [](V& d, int) { return id_base(d.id_base, d.flags, d.iface_name); }},
    {"ID", nullptr, [](V& d, int) { return eno_num(d.id); }},
    {"EEP", nullptr, [](V& d, int) { return eno_num(d.eepfunc == 0x20 && d.eeptype == 0x04); }},
    {"LEARN", nullptr, [](V& d, int) { return eno_bit(d.flags, 8); }},
    {"USE_HMDATAPT", eno_ch<1>,
     [](V& d, int) {
       // Bits 5 and 7 are read together as one choice: bit 5 alone gives 1, bit 7 alone gives 2,
       // and neither or both give 0.
       const uint32_t b = d.flags & 0xA0;
       return eno_num(b == 0x20 ? 1 : b == 0x80 ? 2 : 0);
     }},
    {"USE_HMDATAPT", eno_ch<2>, [](V& d, int) { return eno_bit(d.flags, 6); }},
    {"HMSERIAL", eno_ch_in<1, 2>,
     [](V& d, int ch) { return eno_text((ch == 1 ? d.hmaddress : d.hmaddress1).value_or("")); }},
    {"HSS_TYPE", eno_ch_in<1, 2>,
     [](V& d, int ch) { return eno_text((ch == 1 ? d.link1_type : d.link2_type).value_or("unknown")); }},
    {"ERROR", eno_ch_in<1, 2>, link_check},
    {"TEMP_OFFSET", eno_ch<1>, [](V& d, int) { return eno_fixed(d.tempoffset / 10.0, 2); }},
    {"CONTROLLER", eno_ch<2>, [](V& d, int) { return eno_bit(d.flags, 9); }},
    {"XP", eno_ch<2>, [](V& d, int) { return eno_fixed(d.xp, 3); }},
    {"TN", eno_ch<2>, [](V& d, int) { return eno_num(d.tn); }},
    {"TZ", eno_ch<2>, [](V& d, int) { return eno_num(d.tz); }},
    {"HYSTERESIS", eno_ch<2>, [](V& d, int) { return eno_fixed(d.h / 10.0, 1); }},
    {"LOWBAT", nullptr, [](V& d, int) { return eno_bit(d.flags, 19); }},
    {"ALARM", nullptr, [](V& d, int) { return eno_bit(d.flags, 16); }},
    {"SETPOINT", nullptr, [](V& d, int) { return eno_fixed(d.setpoint / 10.0, 1); }},
    {"VALVE_STATE", nullptr, [](V& d, int) { return eno_num(static_cast<int8_t>(d.valve)); }},
    {"TEMPERATURE", eno_ch<1>, [](V& d, int) { return eno_fixed(d.temperature / 10.0, 1); }},
    {"ACTUAL_TEMPERATURE", eno_ch<1>, [](V& d, int) { return eno_fixed(d.temperature / 10.0, 1); }},
    {"TEMPERATURE", eno_ch_not<1>, [](V& d, int) { return eno_fixed(d.valve_temp / 10.0, 1); }},
    {"ACTUAL_TEMPERATURE", eno_ch_not<1>, [](V& d, int) { return eno_fixed(d.valve_temp / 10.0, 1); }},
    {"SUMMER_MODE", nullptr, [](V& d, int) { return eno_bit(d.flags, 4); }},
};

// The channel's command bytes as they stand in memory.
eno_text command_text(S& d, int ch) {
  // The bytes are copied rather than shifted out of a number, so their order is that of memory.
  // The first splits into two halves: 0x35, 0x10, 0x02 read as "3,5,16,2". The fourth is not
  // shown. The index is not clamped here, so every row using this function needs the eno_ch_own
  // test.
  unsigned char b[4];
  std::memcpy(b, &d.command[ch - 1], 4);
  char t[32];
  std::snprintf(t, sizeof t, "%d,%d,%d,%d", b[0] >> 4, b[0] & 15, b[1], b[2]);
  return std::string(t);
}

// ACTIVE bits start at channel + 3, so channel 1 uses bit 4, just above the LOCK bit. The
// per-channel rows answer only for channels the device has; unlike the actuators' rows they do not
// bend an outside channel to the nearest one.
const eno_read_row<S> sender[] = {
    {"LOCK", nullptr, [](S& d, int) { return eno_bit(d.flags, 3); }},
    {"ID_BASE", nullptr, [](S& d, int) { return id_base(d.id_base, d.flags, d.iface_name); }},
    {"ID", nullptr, [](S& d, int) { return eno_num(d.id); }},
    {"TEACH", nullptr, [](S& d, int) { return eno_bit(d.flags, 0); }},
    {"ACTIVE", eno_ch_own, [](S& d, int ch) { return eno_bit(d.flags, ch + 3); }},
    {"CMD", eno_ch_own, command_text},
    {"SEND_CMD", eno_ch_own, command_text},
};

}  // namespace

// The kind decides the cast, so it must match the object's class. A name no table knows leaves out
// unchanged, and so does CODE on an actuator channel whose code is 0; callers must set their
// default beforehand.
void eno_read_actuators(enocean_device* d, int ch, const char* name, std::string& out) {
  switch (d->kind) {
    case ENO_36_0:
    case ENO_36_1:
    case ENO_36_2: {
      A& a = *static_cast<A*>(d);
      eno_walk(actuator, a, ch, name, out);
      // The kind's own table has to come after the shared one, because a later matching row
      // overwrites the text. A row added here can thus replace a shared read for a single kind.
      if (d->kind == ENO_36_0) eno_walk(switches, a, ch, name, out);
      if (d->kind == ENO_36_1) eno_walk(dimmers, a, ch, name, out);
      if (d->kind == ENO_36_2) eno_walk(blinds, a, ch, name, out);
      break;
    }
    case ENO_36_3: eno_walk(intesis, *static_cast<G*>(d), ch, name, out); break;
    case ENO_36_4: eno_walk(valve, *static_cast<V*>(d), ch, name, out); break;
    case ENO_36_5: eno_walk(sender, *static_cast<S*>(d), ch, name, out); break;
    default: break;
  }
}
