// The USB weather receiver's records as stick weather lines.
//
// A record is "$1;1;;" and up to 21 fields: the temperatures of sensors 1 to
// 8, their humidities, then temperature, humidity, wind speed, rain counter
// and rain flag of the combined sensor. The stick weather receiver knows
// only the stick's "K" lines, so each usable sensor becomes one.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/log.h"
#include "registry/receive_routing.h"

namespace {

constexpr const char* WDE1_HEAD = "$1;1;;";
constexpr int WDE1_FIELDS = 21;
constexpr int MISSING = -9999;
// Integer parts beyond this are out of every range anyway.
constexpr long FIELD_CAP = 1000000;

// Field i of a record: tenths, truncated towards zero ("," is the decimal
// separator and only the first digit after it counts). An empty field, or
// one that holds no number, is missing.
int field_value(const char* text, size_t len) {
  size_t i = 0;
  while (i < len && text[i] == ' ') i++;
  bool negative = false;
  if (i < len && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  long whole = 0;
  bool digits = false;
  for (; i < len && text[i] >= '0' && text[i] <= '9'; i++) {
    digits = true;
    if (whole < FIELD_CAP) whole = whole * 10 + (text[i] - '0');
  }
  long tenth = 0;
  if (i < len && text[i] == ',') {
    i++;
    if (i < len && text[i] >= '0' && text[i] <= '9') {
      digits = true;
      tenth = text[i] - '0';
    }
  }
  if (!digits) return MISSING;
  const long v = whole * 10 + tenth;
  return static_cast<int>(negative ? -v : v);
}

std::vector<int> fields_of(const char* body) {
  std::vector<int> v(WDE1_FIELDS, MISSING);
  const char* p = body;
  for (int i = 0; i < WDE1_FIELDS; i++) {
    const char* end = std::strchr(p, ';');
    const size_t len = end ? static_cast<size_t>(end - p) : std::strlen(p);
    v[i] = field_value(p, len);
    if (!end) break;
    p = end + 1;
  }
  return v;
}

char digit(int v) { return static_cast<char>('0' + v % 10); }
char hex(int v) { return "0123456789ABCDEF"[v & 15]; }

// Sensor i (0..7) with temperature t and humidity h, or nothing.
void add_sensor_line(std::vector<std::string>& out, int i, int t, int h) {
  if (t == MISSING || t < -1999 || t > 1999) return;
  const bool has_h = h != MISSING;
  if (has_h && (h < 0 || h > 999)) return;
  if (!has_h) h = 0;
  const int a = std::abs(t);
  std::string line(9, '0');
  line[0] = 'K';
  line[1] = hex(i + (t < 0 ? 8 : 0));
  line[2] = '1';
  line[3] = digit(a / 10);
  line[4] = digit(a);
  line[5] = digit(h);
  line[6] = hex(a / 100);
  line[7] = digit(h / 100);
  line[8] = digit(h / 10);
  out.push_back(line);
}

// The combined sensor: temperature t, humidity h, wind w, rain counter field
// rain and rain flag field flag. A missing or negative wind counts as calm,
// a missing rain flag as dry.
void add_combined_line(std::vector<std::string>& out, const char* record, int t, int h, int w, int rain,
                       int flag) {
  if (t == MISSING) return;
  if (w > 2999) {
    write_syslog(4, "process_usb_received(%s) - KS wind speed %.1f overflow!", record, w / 10.0);
    w = 3000;
  }
  if (w < 0) w = 0;
  if (t < -999 || t > 999) return;
  const bool has_h = h != MISSING;
  if (has_h && (h < 0 || h > 999)) return;
  if (!has_h) h = 0;
  const int r = rain / 10;
  if (rain == MISSING || r < 0 || r > 4095) return;
  const bool raining = flag != MISSING && flag != 0;
  const int a = std::abs(t);
  const int w100 = w / 100;
  std::string line(15, '0');
  line[0] = 'K';
  line[1] = hex(1 + (t < 0 ? 8 : 0) + (raining ? 2 : 0));
  line[2] = '7';
  line[3] = digit(a / 10);
  line[4] = digit(a);
  line[5] = digit(h / 10);
  line[6] = hex(a / 100);
  line[7] = digit(w);
  line[8] = digit(h / 100);
  line[9] = static_cast<char>(w100 < 10 ? '0' + w100 : 'A' + (w100 - 10));
  line[10] = digit(w / 10);
  line[11] = hex(r >> 4);
  line[12] = hex(r);
  line[13] = '0';
  line[14] = hex(r >> 8);
  out.push_back(line);
}

}  // namespace

std::vector<std::string> wde1_stick_lines(const char* record) {
  std::vector<std::string> out;
  if (!record || std::strncmp(record, WDE1_HEAD, std::strlen(WDE1_HEAD)) != 0) return out;
  const std::vector<int> f = fields_of(record + std::strlen(WDE1_HEAD));
  for (int i = 0; i < 8; i++) add_sensor_line(out, i, f[i], f[8 + i]);
  add_combined_line(out, record, f[16], f[17], f[18], f[19], f[20]);
  return out;
}
