// Device addresses read back as sscanf reads them with "QOV%02hd%05d:%2hd":
// the same field count and the same values, on well-formed addresses, on
// the near misses a peer may send and on random bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "registry/device.h"

namespace {

struct fields {
  int count;
  int16_t type;
  int32_t serial;
  int16_t channel;
};

fields by_sscanf(const char* text) {
  fields f{0, 7, 7, 7};
  f.count = std::sscanf(text, "QOV%02hd%05d:%2hd", &f.type, &f.serial, &f.channel);
  return f;
}

fields by_scan(const char* text) {
  fields f{0, 7, 7, 7};
  f.count = scan_device_address(text, f.type, f.serial, f.channel);
  return f;
}

// Equal where a caller can tell: a count below 1 means "no address" either way.
void expect_same(const std::string& text) {
  const fields want = by_sscanf(text.c_str());
  const fields got = by_scan(text.c_str());
  EXPECT_EQ(std::max(got.count, 0), std::max(want.count, 0)) << '"' << text << '"';
  // Fields not read keep what they held, as with sscanf.
  EXPECT_EQ(got.type, want.type) << '"' << text << '"';
  EXPECT_EQ(got.serial, want.serial) << '"' << text << '"';
  EXPECT_EQ(got.channel, want.channel) << '"' << text << '"';
}

}  // namespace

TEST(DeviceAddress, ReadAsSscanfReadsIt) {
  for (const char* text :
       {"QOV2801001:1", "QOV2801001", "QOV2801001:", "QOV2801001:0", "QOV2801001:-1", "QOV2801001:123",
        "QOV9999999:1", "QOV0100001:12", "QOV28 1001:1", "QOV2801001: 5", "QOV2801001 :5", "QOV 2801001:1",
        "QOV+2801001:1", "QOV-101001:1", "QOV2-1001:1", "QOV28+1001:+1", "QOV28-1001:-", "QOV28", "QOV2",
        "QOV", "QO", "", " QOV2801001:1", "qov2801001:1", "QOV2x01001:1", "QOV28010012:3", "QOV2801001;1",
        "QOV\t2801001:\n2", "QOV-", "QOV+", "QOV28-", "QOV2801001:+", "CENTRAL", "QOV-SYSTEM:0",
        "QOV28\x80" "1001:1", "QOV2801001:1 trailing"})
    expect_same(text);
}

TEST(DeviceAddress, RandomTextsReadAsSscanfReadsThem) {
  std::mt19937 rng(20261219);
  const std::string alphabet = "QOV0123456789:+- \tx";
  for (int i = 0; i < 20000; i++) {
    std::string text = (i % 3 == 0) ? "" : "QOV";
    const int n = static_cast<int>(rng() % 14);
    for (int k = 0; k < n; k++) text += alphabet[rng() % alphabet.size()];
    expect_same(text);
  }
}
