// A wireless M-Bus telegram inside a radio-link module frame, and its data
// records (EN 13757-3). Frame offsets: 4 C field, 5-6 manufacturer, 7-10
// identification number (little-endian), 11 version, 12 device type
// (medium), 13 CI field, 14 access number, 15 status, 16-17 configuration
// word, 18 on the data records after optional 0x2F fillers.
//
// Every read stays within the telegram: a record that would reach past its
// end ends the walk.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

constexpr int TG_C = 4, TG_M = 5, TG_ID = 7, TG_VERSION = 11, TG_MEDIUM = 12, TG_CI = 13, TG_ACCESS = 14,
              TG_STATUS = 15, TG_CONFIG = 16, TG_RECORDS = 18;
constexpr uint8_t CI_SHORT_HEADER = 0x7A;
constexpr uint8_t CI_POWER_ACK = 0xA4;
constexpr uint8_t STATUS_LOWBAT = 0x04;
constexpr uint8_t CONFIG_NO_LEARN = 0x20;  // byte 17: does not teach a learning meter
constexpr uint8_t FILLER = 0x2F;

struct wmbus_telegram {
  const uint8_t* f = nullptr;  // the whole frame
  int length = 0;              // payload length L
  int end = 0;                 // frame offset after the payload
  int records = 0;             // frame offset of the record area; 0 = none (L below 20)
  bool encrypted = false;
  bool secure = false;         // the records start right after the header
  int16_t rssi = 0;            // dBm; 0 = unknown

  uint8_t at(int offset) const { return offset < end ? f[offset] : 0; }
  uint32_t id() const {
    return static_cast<uint32_t>(at(TG_ID)) | static_cast<uint32_t>(at(TG_ID + 1)) << 8 |
           static_cast<uint32_t>(at(TG_ID + 2)) << 16 | static_cast<uint32_t>(at(TG_ID + 3)) << 24;
  }
};

// The telegram of a frame: false for frames that are no telegram (not the
// radio link, L of 7 or less, a frame shorter than its header says).
bool read_wmbus_telegram(const uint8_t* frame, size_t size, wmbus_telegram& t);

// The reception level of an RSSI byte: byte / 2 - 122, limited to -115..-5.
int16_t wmbus_rssi_dbm(uint8_t byte);

// Data field codes of the DIF's low four bits.
constexpr uint8_t DIF_FUNCTION_ERROR = 0x30;  // function field 3: value during error state

struct wmbus_record {
  uint8_t dif = 0;
  uint16_t vif = 0;      // 0xFD00 | extension after a VIF 0xFD
  char name[16] = {};    // plain-text VIF (0x7C), in normal order, at most 15 characters
  uint32_t value = 0;    // data as an unsigned number (0 for 6-byte and BCD fields)
  int width = 0;         // data bytes
  int next = 0;          // frame offset after the record
};
constexpr uint16_t VIF_PLAIN_TEXT = 0x7C;
constexpr uint16_t VIF_EXTENSION = 0xFD;

// The record at a frame offset; false when it would reach past the telegram
// or its data field is not one of 1, 2, 4, 6 bytes or eight BCD digits.
bool read_wmbus_record(const wmbus_telegram& t, int at, wmbus_record& r);

// The three manufacturer letters of the M field.
std::string wmbus_manufacturer(const wmbus_telegram& t);

// The meter value of a first record's VIF: unit 1 (kWh) for 0x00-0x07, 3
// (m3) for 0x10-0x17, else 0 and no value. n = VIF & 7: raw / 10^(6-n) for
// n < 6, raw for 6, raw x 10 for 7.
struct meter_value {
  uint8_t unit = 0;
  double value = 0;
  int multiplier = 1;
  int divisor = 1;
};
meter_value wmbus_meter_value(uint16_t vif, uint32_t raw);
