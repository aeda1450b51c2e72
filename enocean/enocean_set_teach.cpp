// Teach-in of an actuator channel (kinds 36.0 to 36.2): while the channel's
// TEACH bit is set its next command sends a teach-in telegram instead and,
// for the styles whose actuators answer, waits for the 4BS teach-in answer
// that names the actuator's ID and profile.
#include <cstring>
#include <ctime>
#include <vector>

#include "core/log.h"
#include "enocean/enocean_set_actuator.h"
#include "enocean/esp_link.h"
#include "enocean/esp_send.h"
#include "registry/paramset_store.h"

namespace {

using A = eno_actuator_device;

// A 4BS teach-in query: DB3 DB2 DB1, DB0 0x80 (teach-in with the EEP).
struct teach_query {
  uint8_t db3, db2, db1, db0;
};
constexpr teach_query QUERY_38_08 = {0xE0, 0x47, 0xFF, 0x80};
constexpr teach_query QUERY_38_09 = {0xE0, 0x4F, 0xFF, 0x80};

// Whether the answered profile fits the kind: switches and dimmers answer
// with 4BS-11-01, 4BS-11-04 or 4BS-12-01, blinds with 4BS-11-03.
bool fitting(enocean_kind kind, uint8_t func, uint8_t type) {
  if (kind == ENO_36_2) return func == 0x11 && type == 3;
  return (func == 0x11 && (type == 1 || type == 4)) || (func == 0x12 && type == 1);
}

// The answer to a query: the actuator's ID and profile when it fits.
void take_answer(eno_act_cmd& k) {
  A& d = k.d;
  const std::vector<uint8_t> r = read_esp_lrn_response(k.iface);
  if (r.size() < 10) return;
  const uint8_t db3 = r[1], db2 = r[2], db1 = r[3], db0 = r[4];
  if ((db0 & 0x60) != 0x60) return;
  const uint32_t sender = esp_id_from_bytes(&r[5]);
  const int channel = k.c + 1;
  if (!(db0 & 0x80)) {
    write_syslog(4, "QOV%02d%05d:%d 4BS Teach-in NO EEP code(%08X)", d.type, d.serial, channel, esp_id_number(sender));
    return;
  }
  const uint8_t func = db3 >> 2;
  const uint8_t type = static_cast<uint8_t>((db3 & 3) << 5 | db2 >> 3);
  const uint16_t manuf = static_cast<uint16_t>((db2 & 7) << 8 | db1);
  const bool fits = fitting(d.kind, func, type);
  write_syslog(fits ? 6 : 4, "QOV%02d%05d:%d 4BS Teach-in%s EEP(4BS-%02X-%02X) manuf(%03X) code(%08X)", d.type,
               d.serial, channel, fits ? "" : " UNKNOWN", func, type, manuf, esp_id_number(sender));
  if (!fits) return;
  d.code[k.c] = sender;
  d.func[k.c] = func;
  d.eeptype[k.c] = type;
  d.manuf[k.c] = manuf;
  trigger_saveparamset(d.type, static_cast<uint32_t>(d.serial), static_cast<int16_t>(channel),
                       static_cast<uint32_t>(time(nullptr)), 2);
}

// A query whose answer is awaited.
void query(eno_act_cmd& k, const teach_query& q) {
  if (eno_act_send(k, ESP_SEND_4BS, q.db3, q.db2, q.db1, q.db0)) take_answer(k);
}

// The end of every teach-in: TEACH off, the command's times forgotten.
void teach_done(eno_act_cmd& k) {
  A& d = k.d;
  d.flags &= ~eno_teach_bit(k.c);
  d.ontime[k.c] = 0;
  if (d.kind == ENO_36_1) d.ramptime[k.c] = 0;
  d.lastts[k.c] = k.now;
  if (d.kind == ENO_36_2 && (d.rt_down[k.c] || d.rt_up[k.c])) d.bdir[k.c] |= 4;
}

// The teach-ins that no answer follows: on success the actuator waits for
// its first command (ack) and the channel's times start.
void announce(eno_act_cmd& k) {
  A& d = k.d;
  d.flags &= ~eno_teach_bit(k.c);
  d.lastts[k.c] = k.now;
  d.ack |= static_cast<uint8_t>(1u << k.c);
}

}  // namespace

int eno_teach_channel(eno_act_cmd& k) {
  A& d = k.d;
  const uint32_t style = eno_style(d);
  switch (d.kind) {
    case ENO_36_0:
      if (style == SW_RPS || style == SW_RPS2) return eno_switch_command(k);  // RPS actuators learn a command
      if (style == SW_1BS) {
        const bool inverted = d.flags & (1u << (k.c + 24));
        const bool v = std::strcmp(k.a.name, "STATE") == 0 ? k.a.on != inverted : !d.state[k.c];
        eno_act_send(k, ESP_SEND_1BS, v ? 1 : 0, 0, 0, 0);
        d.flags &= ~eno_teach_bit(k.c);
        d.ontime[k.c] = 0;
        return 1;
      }
      if (style == SW_ELTAKO) {
        d.ack |= static_cast<uint8_t>(1u << k.c);
        d.movets[k.c] = k.now;
        query(k, {0xE0, 0x40, 0x00, 0x80});
      } else {
        query(k, style == SW_4BS_38_09 ? QUERY_38_09 : QUERY_38_08);
      }
      break;
    case ENO_36_1:
      if (style == DIM_ELTAKO) {
        if (eno_act_send(k, ESP_SEND_4BS, 0x02, 0, 0, 0) && eno_act_send(k, ESP_SEND_4BS, 0xE0, 0x40, 0x0D, 0x80)) {
          announce(k);
          d.ontime[k.c] = d.ramptime[k.c] = 0;
          d.movets[k.c] = k.now;
        }
        return 1;
      }
      query(k, style == DIM_4BS_38_09 ? QUERY_38_09 : QUERY_38_08);
      break;
    default:
      if (style == BL_ELTAKO) {
        if (eno_act_send(k, ESP_SEND_4BS, 0xFF, 0xF8, 0x0D, 0x80)) announce(k);
        return 1;
      }
      query(k, QUERY_38_08);
      break;
  }
  teach_done(k);
  return 1;
}
