// Wireless M-Bus telegrams per second through decoding with 500 meters on
// the device list: module frames (with RSSI) handed to the decoder, each
// taken by its meter (value, counter, sums, reception level queued and
// sent) and its sender counted in the address list; and the same telegrams
// as a radio stick's lines, with both kinds of block CRC checked first.
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_rate.h"
#include "core/serial_iface.h"
#include "daemon/families.h"
#include "gateways/gateways.h"
#include "gateways/wmbus_family.h"
#include "gateways/wmod_link.h"
#include "registry/address_list.h"
#include "registry/device.h"

namespace {

// Prepares one telegram per meter in two wrappings, a module frame and a stick's text line, and
// times how fast each path decodes them. Meters and telegrams are tied together by the id
// 0x10000000 + i, so the meters must carry that code before the timing starts. per_second goes
// through the prepared buffers in turn and adds up what the decoder returns, which becomes the
// printed taken count.
constexpr int METERS = 500;

// Id and litres go in with the lowest byte first: 0x10000001 becomes 01 00 00 10, and 5000
// (0x1388) becomes 88 13 00 00. The result is 25 bytes long and has no length byte; radio_frame
// and stick_line each put one in front.
std::vector<uint8_t> telegram(uint32_t id, uint32_t litres) {
  std::vector<uint8_t> t = {0x44, 0x2D, 0x2C};
  for (int i = 0; i < 4; i++) t.push_back(static_cast<uint8_t>(id >> (8 * i)));
  t.insert(t.end(), {0x01, 0x07, 0x7A, 0x10, 0x00, 0x00, 0x00, 0x04, 0x13});
  for (int i = 0; i < 4; i++) t.push_back(static_cast<uint8_t>(litres >> (8 * i)));
  t.insert(t.end(), {0x2F, 0x2F, 0x2F, 0x2F, 0x2F});
  return t;
}

// The length byte counts the telegram alone, not the header or the reception level byte at the
// end: 25 bytes of telegram make a frame of 30 with length 25.
std::vector<uint8_t> radio_frame(const std::vector<uint8_t>& t) {
  std::vector<uint8_t> f = {WMOD_START, WMOD_RADIOLINK | WMOD_CTRL_RSSI, RADIOLINK_MSG_WMBUSMSG_IND,
                            static_cast<uint8_t>(t.size())};
  f.insert(f.end(), t.begin(), t.end());
  f.push_back(0x64);
  return f;
}

std::string stick_line(const std::vector<uint8_t>& t) {
  auto crc = [](const uint8_t* b, size_t n) {
    char p[5];
    std::snprintf(p, sizeof p, "%04X", crc16_(b, static_cast<uint16_t>(n), WMBUS_BLOCK_POLY, WMBUS_BLOCK_START));
    return std::string(p);
  };
  // The first block is the length byte and 9 telegram bytes, so the telegram must have at least 9.
  // The blocks after it hold up to 16 bytes, each followed by its own CRC. A telegram of 25 bytes
  // gives exactly two blocks, of 10 and 16 bytes.
  std::vector<uint8_t> first = {static_cast<uint8_t>(t.size())};
  first.insert(first.end(), t.begin(), t.begin() + 9);
  std::string line = "b" + hex_text(first.data(), 10) + crc(first.data(), 10);
  for (size_t at = 9; at < t.size(); at += 16) {
    const size_t n = t.size() - at < 16 ? t.size() - at : 16;
    line += hex_text(t.data() + at, n) + crc(t.data() + at, n);
  }
  return line;
}

template <class Decode>
double per_second(Decode decode, long& taken) {
  // Reset here because both measurements share one counter; the caller has to print it before the
  // next call.
  taken = 0;
  // n % METERS stays within 0 to 499, the index range of the prepared buffers.
  return bench::calls_per_second(0.5, 100, [&](long n) { taken += decode(static_cast<int>(n % METERS), static_cast<uint32_t>(n)); });
}

}  // namespace

int main() {
  install_families();
  serial_interface module;
  std::snprintf(module.tty, sizeof module.tty, "ttyWM0");
  module.type = IFACE_WMOD;
  serial_interface stick;
  std::snprintf(stick.tty, sizeof stick.tty, "ttyACM0");
  stick.type = IFACE_QOV;
  for (int i = 1; i <= METERS; i++) {
    auto* m = static_cast<wmod_meter*>(internal_add_device(WMBUS_TYPE, i, nullptr, 0, nullptr, nullptr));
    m->_sync_paramsets(m, 99, 0);
    // The same formula as for the telegrams below: meter 1 gets 0x10000001, meter 500 gets
    // 0x100001F4.
    m->code = 0x10000000u + static_cast<uint32_t>(i);
    m->flags &= ~WM_LRN;
  }
  std::vector<std::vector<uint8_t>> frames;
  std::vector<std::string> lines;
  for (int i = 1; i <= METERS; i++) {
    // Built ahead of the timing so that only the decoding is measured. Meter i ends up at index i
    // - 1.
    frames.push_back(radio_frame(telegram(0x10000000u + static_cast<uint32_t>(i), 5000)));
    lines.push_back(stick_line(telegram(0x10000000u + static_cast<uint32_t>(i), 5000)));
  }
  long taken = 0;
  const double modules = per_second(
      [&](int i, uint32_t) { return process_wmod_packet(&module, frames[static_cast<size_t>(i)].data(),
                                                        frames[static_cast<size_t>(i)].size(), 0); },
      taken);
  std::printf("bench_wmbus: %d meters, %.0f module telegrams/s decoded (%ld taken)\n", METERS, modules, taken);
  const double sticks =
      per_second([&](int i, uint32_t) { return process_wmbus_hex_received(&stick, lines[static_cast<size_t>(i)].c_str()); },
                 taken);
  std::printf("bench_wmbus: %d meters, %.0f stick lines/s checked and decoded (%ld taken)\n", METERS, sticks, taken);
  free_address_list();
  return 0;
}
