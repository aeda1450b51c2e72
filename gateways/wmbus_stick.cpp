// Wireless M-Bus telegrams that a radio stick reports as "b" lines: the raw
// frame (format A) in hex with its block CRCs. The CRCs are checked and
// stripped, and the telegram is rebuilt into a module frame of the radio
// link, so that it is decoded as if a module had received it.
//
// Format A: the first block is the L field and the nine bytes C, M and A,
// then its CRC; the L - 9 bytes after it come in blocks of 16, each followed
// by its own CRC (the last block may be shorter). CRCs are high byte first.
#include <syslog.h>

#include <cstring>
#include <vector>

#include "core/log.h"
#include "core/strutil.h"
#include "gateways/gateways.h"
#include "gateways/wmbus_family.h"
#include "gateways/wmod_link.h"

namespace {

constexpr int FIRST_BLOCK = 9;   // bytes after the L field in the first block
constexpr int DATA_BLOCK = 16;   // bytes in each further block

uint16_t crc_at(const char* hex) { return static_cast<uint16_t>(hex2byte(hex) << 8 | hex2byte(hex + 2)); }

void bytes_at(const char* hex, int n, uint8_t* out) {
  for (int i = 0; i < n; i++) out[i] = hex2byte(hex + 2 * i);
}

void dump(const uint8_t* bytes, int n) {
  if (port_trace_level() > 1) dump_data(bytes, n);
}

// The most characters the stick path reads as one line: a longer telegram
// arrives cut there and cannot be decoded.
constexpr size_t STICK_LINE_LIMIT = 255;
// Meters whose cut telegrams were logged (a bounded set: once per meter).
constexpr size_t CUT_METERS_KEPT = 64;
std::vector<uint32_t> cut_meters;

// A telegram cut at the line limit: logged once per meter number.
void log_cut_telegram(serial_interface* iface, const char* line, int l_field) {
  uint8_t id[4];
  bytes_at(line + 9, 4, id);
  const uint32_t number = static_cast<uint32_t>(id[3]) << 24 | static_cast<uint32_t>(id[2]) << 16 |
                          static_cast<uint32_t>(id[1]) << 8 | id[0];
  for (uint32_t seen : cut_meters)
    if (seen == number) return;
  if (cut_meters.size() >= CUT_METERS_KEPT) return;
  cut_meters.push_back(number);
  write_syslog(LOG_WARNING, "USB(%s/%s) WMOD-CUL telegram of %08X (L %d) longer than a stick line of %zu characters, dropped",
               iface ? iface->usb_path : "", iface ? iface->tty : "", number, l_field, STICK_LINE_LIMIT);
}

}  // namespace

int process_wmbus_hex_received(serial_interface* iface, const char* line) {
  if (!line) return 0;
  const size_t chars = std::strlen(line);
  if (chars <= 3) return 0;
  const int l_field = hex2byte(line + 1);
  if (l_field < FIRST_BLOCK) return 0;
  const int rest = l_field - FIRST_BLOCK;
  const int blocks = (rest + DATA_BLOCK - 1) / DATA_BLOCK;
  // 'b', the L field, nine bytes and their CRC, the rest and one CRC per block.
  const size_t needed = 1 + 2 * static_cast<size_t>(1 + FIRST_BLOCK + 2 + rest + 2 * blocks);
  if (chars < needed) {
    if (chars >= STICK_LINE_LIMIT) log_cut_telegram(iface, line, l_field);
    return 0;
  }

  std::vector<uint8_t> frame(static_cast<size_t>(4 + l_field));
  frame[0] = WMOD_START;
  frame[1] = WMOD_RADIOLINK;
  frame[2] = RADIOLINK_MSG_WMBUSMSG_IND;
  frame[3] = static_cast<uint8_t>(l_field);
  const char* hex = line + 3;
  bytes_at(hex, FIRST_BLOCK, &frame[4]);
  hex += 2 * FIRST_BLOCK;
  const char* usb = iface ? iface->usb_path : "";
  const char* tty = iface ? iface->tty : "";

  const uint16_t got1 = crc_at(hex);
  const uint16_t want1 = crc16_(&frame[3], 1 + FIRST_BLOCK, WMBUS_BLOCK_POLY, WMBUS_BLOCK_START);
  if (got1 != want1) {
    write_syslog(LOG_ERR, "USB(%s/%s) WMOD-CUL crc1(%04X,%04X) %s", usb, tty, got1, want1, line);
    dump(&frame[3], 1 + FIRST_BLOCK);
    return 0;
  }
  hex += 4;

  bool all_good = true;
  uint8_t* out = &frame[4 + FIRST_BLOCK];
  for (int b = 0, left = rest; b < blocks; b++) {
    const int n = left < DATA_BLOCK ? left : DATA_BLOCK;
    bytes_at(hex, n, out);
    hex += 2 * n;
    const uint16_t got = crc_at(hex);
    const uint16_t want = crc16_(out, static_cast<uint16_t>(n), WMBUS_BLOCK_POLY, WMBUS_BLOCK_START);
    hex += 4;
    if (got != want && all_good) {
      write_syslog(LOG_WARNING, "USB(%s/%s) WMOD-CUL crc2(%04X,%04X) %s", usb, tty, got, want, line);
      dump(out, n);
      all_good = false;
    }
    out += n;
    left -= n;
  }
  if (all_good) wmbus_trace(1, "USB(%s/%s) WMOD-CUL crc ok!\n", usb, tty);
  return process_wmod_packet(iface, frame.data(), frame.size(), 0);
}
