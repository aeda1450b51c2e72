// Value reads of the RPS transmitters (type 33) and the 1BS contact (34).
#include "enocean/enocean_read.h"

namespace {

using R = eno_rps_device;
using C = eno_contact_device;

// The window handle's data byte (F6-10-00) picks a message setting.
int handle_message(const R& d) {
  // Masking to the low byte keeps anything held in higher bits of state from changing the choice.
  const uint32_t b = static_cast<uint32_t>(d.state) & 0xFF;
  if ((b >> 4) == 0xF) return (d.flags >> 14) & 3;  // C
  if ((b >> 4) == 0xD) return (d.flags >> 10) & 3;  // A
  // The mask leaves out bit 5, so 0xC0 and 0xE0 both match and take bits 12-13 of flags. The -1
  // below tells the STATE row that no setting applies.
  if ((b & 0xD0) == 0xC0) return (d.flags >> 12) & 3;  // B
  return -1;
}

// WORKING has no channel guard, so its reader checks the range itself before it shifts: channel 3
// tests bit 2 of db0_mode, and channel 0 answers 0 instead of shifting by -1.
const eno_read_row<R> rps[] = {
    {"CODE", nullptr, [](R& d, int) { return eno_hexid(d.code); }},
    {"LONGPRESS_TIME", nullptr, [](R& d, int) { return eno_fixed(d.longpresstime / 10.0, 1); }},
    {"INSTANT_LONGPRESS", nullptr, [](R& d, int) { return eno_bit(d.flags, 8); }},
    {"LEARN", nullptr, [](R& d, int) { return eno_bit(d.flags, 0); }},
    {"INVERT", nullptr, [](R& d, int) { return eno_bit(d.flags, 3); }},
    {"MSG_FOR_POS_A", nullptr, [](R& d, int) { return eno_bits2(d.flags, 10); }},
    {"MSG_FOR_POS_B", nullptr, [](R& d, int) { return eno_bits2(d.flags, 12); }},
    {"MSG_FOR_POS_C", nullptr, [](R& d, int) { return eno_bits2(d.flags, 14); }},
    {"CMD_EXEC_FALSE", eno_ch_in<1, ENO_KEYS>, [](R& d, int ch) { return eno_copy(d.cmd_exec_false[ch - 1]); }},
    {"CMD_EXEC_TRUE", eno_ch_in<1, ENO_KEYS>, [](R& d, int ch) { return eno_copy(d.cmd_exec_true[ch - 1]); }},
    {"LOWBAT", nullptr, [](R& d, int) { return eno_bit(d.flags, 2); }},
    {"STATE", nullptr,
     [](R& d, int) {
       if (d.rocker != ROCKER_HANDLE) return eno_num(d.state);
       const int m = handle_message(d);
       // The negative result has to be sorted out first, as eno_handle_state is otherwise given a
       // two-bit setting from 0 to 3.
       return eno_num(m < 0 ? 3 : eno_handle_state(m));
     }},
    {"WORKING", nullptr, [](R& d, int ch) { return eno_num(ch >= 1 && ch <= ENO_KEYS ? (d.db0_mode >> (ch - 1)) & 1 : 0); }},
    {"KEYPRESS_TIME", nullptr, [](R& d, int) { return eno_fixed(d.keypresstime / 10.0, 1); }},
    {"DB0", eno_ch_in<1, 32767>, [](R& d, int) { return eno_num(d.state & 0xFF); }},
    {"DB0", eno_ch_in<-1, 0>,
     [](R& d, int) {
       char b[12];
       // Pads to two digits, so 5 reads "05". A negative db0 would widen to eight digits, which
       // still fit the 12 bytes with their terminator.
       std::snprintf(b, sizeof b, "%02X", static_cast<unsigned>(static_cast<int>(d.db0)));
       return eno_text(b);
     }},
    {"INHIBIT", nullptr, [](R& d, int) { return eno_bit(d.flags, 6); }},
};

const eno_read_row<C> contact[] = {
    {"CODE", nullptr, [](C& d, int) { return eno_hexid(d.code); }},
    {"CYCLIC_INFO_MSG", nullptr, [](C& d, int) { return eno_bit(d.flags, 1); }},
    {"LEARN", nullptr, [](C& d, int) { return eno_bit(d.flags, 0); }},
    {"UNREACH", nullptr, [](C& d, int) { return eno_unreach(d.flags); }},
    {"STATE", nullptr, [](C& d, int) { return eno_num(d.state != 0); }},
};

}  // namespace

// static_cast checks nothing at run time, so kind must name the record's real type. Other kinds
// leave out as it was.
void eno_read_keys(enocean_device* d, int channel, const char* name, std::string& out) {
  if (d->kind == ENO_33) eno_walk(rps, *static_cast<R*>(d), channel, name, out);
  if (d->kind == ENO_34) eno_walk(contact, *static_cast<C*>(d), channel, name, out);
}
