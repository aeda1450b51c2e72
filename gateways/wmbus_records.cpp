// Reading a telegram's header and its data records.
#include "gateways/wmbus_telegram.h"

#include "gateways/wmod_link.h"

namespace {

// Data bytes of a data field; -1 for the codes that end a record walk.
int data_width(uint8_t dif) {
  // The low four bits give the width. 0x0C is a four-byte BCD field, sized here so that it can be
  // skipped.
  switch (dif & 0x0F) {
    case 0x01: return 1;
    case 0x02: return 2;
    case 0x04: return 4;
    case 0x06: return 6;
    case 0x0C: return 4;
    default: return -1;
  }
}

}  // namespace

int16_t wmbus_rssi_dbm(uint8_t byte) {
  // Half steps are cut: 100 gives 50 - 122 = -72. Byte 0 gives -122 and is raised to -115; 255
  // gives 5 and is lowered to -5.
  const int level = byte / 2 - 122;
  return static_cast<int16_t>(level < -115 ? -115 : level > -5 ? -5 : level);
}

bool read_wmbus_telegram(const uint8_t* frame, size_t size, wmbus_telegram& t) {
  t = wmbus_telegram();
  // The size test comes first because wmod_frame_size reads the frame's header.
  if (!frame || size < 4 || static_cast<size_t>(wmod_frame_size(frame)) > size) return false;
  if ((frame[1] & 0x0F) != WMOD_RADIOLINK || frame[3] <= 7) return false;
  t.f = frame;
  t.length = frame[3];
  t.end = 4 + t.length;
  // The RSSI byte follows the telegram, behind a four-byte timestamp when the frame has one.
  if (frame[1] & WMOD_CTRL_RSSI) t.rssi = wmbus_rssi_dbm(frame[t.end + ((frame[1] & WMOD_CTRL_TIMESTAMP) ? 4 : 0)]);
  // Short telegrams such as acknowledgements are valid but get no record area.
  if (t.length < 20) return true;
  if (t.at(TG_CONFIG + 1) & 0x0F) {
    t.encrypted = true;
    t.records = TG_RECORDS;
    return true;
  }
  int at = TG_RECORDS;
  while (at < t.length && t.at(at) == FILLER) at++;
  t.records = at;
  // Exactly two filler bytes ahead of the records mark the telegram as secure.
  t.secure = at == TG_RECORDS + 2;
  return true;
}

bool read_wmbus_record(const wmbus_telegram& t, int at, wmbus_record& r) {
  r = wmbus_record();
  if (at < 0 || at + 2 > t.end) return false;
  r.dif = t.f[at];
  r.vif = t.f[at + 1];
  int data = at + 2;
  if (r.vif == VIF_EXTENSION) {
    if (data + 1 > t.end) return false;
    r.vif = static_cast<uint16_t>(0xFD00 | t.f[data]);
    data++;
  } else if (r.vif == VIF_PLAIN_TEXT) {
    if (data + 1 > t.end) return false;
    const int len = t.f[data++];
    if (data + len > t.end) return false;
    const int used = len < 15 ? len : 15;
    // Text arrives last letter first. A name over 15 letters keeps its first 15, while data still
    // moves past the full length.
    for (int i = 0; i < used; i++) r.name[i] = static_cast<char>(t.f[data + len - 1 - i]);
    data += len;
  }
  const int width = data_width(r.dif);
  if (width < 0 || data + width > t.end) return false;
  r.width = width;
  // Low byte first: B8 0B gives 0x0BB8, 3000. BCD and six-byte fields are stepped over without
  // setting value.
  if (width <= 4 && (r.dif & 0x0F) != 0x0C)
    for (int i = width - 1; i >= 0; i--) r.value = r.value << 8 | t.f[data + i];
  r.next = data + width;
  return true;
}

std::string wmbus_manufacturer(const wmbus_telegram& t) {
  const unsigned m = t.at(TG_M) | t.at(TG_M + 1) << 8;
  // Five bits a letter, counted from 64: 0x0443 holds 1, 2, 3 and gives ABC.
  const char letters[4] = {static_cast<char>(64 + ((m >> 10) & 31)), static_cast<char>(64 + ((m >> 5) & 31)),
                           static_cast<char>(64 + (m & 31)), 0};
  return letters;
}

meter_value wmbus_meter_value(uint16_t vif, uint32_t raw) {
  meter_value v;
  if (vif <= 0x07)
    v.unit = 1;
  else if (vif >= 0x10 && vif <= 0x17)
    v.unit = 3;
  else
    return v;
  const int n = vif & 7;
  if (n < 6) {
    // VIF 0x13 has n = 3, so the divisor grows by 1000 and raw 12345 becomes 12.345. For n = 6 the
    // raw number stands.
    for (int i = n; i < 6; i++) v.divisor *= 10;
  } else if (n == 7) {
    v.multiplier = 10;
  }
  v.value = static_cast<double>(raw) * v.multiplier / v.divisor;
  return v;
}
