// The address list: the sender read from each kind of stick line, EnOcean
// and wireless M-Bus senders, one entry per sender and interface, most
// recent first, and the expiry by ADDRESS-BUFFER.
#include <gtest/gtest.h>

#include <ctime>

#include "registry/address_list.h"
#include "tests/registry/routing_fixture.h"

namespace {

using AddressList = RoutingTest;

struct seen {
  int kind;
  int sub_kind;
  std::string address;
  bool operator==(const seen&) const = default;
};
std::ostream& operator<<(std::ostream& os, const seen& s) {
  return os << "{" << s.kind << ", " << s.sub_kind << ", '" << s.address << "'}";
}

// An AskSin line: positions 1-2, 7-8, 22-23 and 25.. as given.
std::string asksin(size_t length, bool level_report) {
  std::string l(length, '0');
  l[0] = 'A';
  l.replace(9, 6, "ABCDEF");
  if (level_report) {
    l.replace(1, 2, "10");
    l.replace(7, 2, "53");
    l.replace(22, 2, "14");
    l.replace(25, 4, "0200");
  }
  return l;
}

TEST_F(AddressList, TheSenderOfEachKindOfStickLine) {
  struct row {
    std::string line;
    std::optional<seen> entry;
  } rows[] = {
      {asksin(40, true), seen{RCV_ASKSIN, 1, "ABCDEF"}},
      {asksin(35, true), seen{RCV_ASKSIN, 1, "ABCDEF"}},
      {asksin(34, true), seen{RCV_ASKSIN, 0, "ABCDEF"}},  // not longer than 34
      {asksin(21, false), seen{RCV_ASKSIN, 0, "ABCDEF"}},
      {asksin(20, false), {}},
      {"E01021234567", seen{RCV_EM, 1, "0102"}},
      {"E0A021234567", seen{RCV_EM, 10, "0A02"}},
      {"F1234AB0011", seen{RCV_FS20, 0, "1234AB"}},
      {"H12345678", seen{RCV_HMS, 6, "1234"}},
      {"H12345F78", seen{RCV_HMS, 15, "1234"}},
      {"K11012345", seen{RCV_WEATHER, 1, "1"}},
      {"K91012345", seen{RCV_WEATHER, 1, "1"}},
      {"KF4012345", seen{RCV_WEATHER, 4, "7"}},
      {"K17012345", seen{RCV_WEATHER, 0, ""}},
      {"S0112345678AB", seen{RCV_S_LINE, 0, "12345678"}},
      {"S01123456", seen{RCV_S_LINE, 0, "123456"}},
      {"T1234005678", seen{RCV_FHT, 0, "1234"}},
      {"T6334005678", seen{RCV_FHT, 0, "6334"}},
      {"T6434005678", {}},
      {"T1264005678", {}},
      {"T1234105678", {}},
      {"tA1FE12345", seen{RCV_T_LINE, 1, "-1"}},
      {"tA23012345", seen{RCV_T_LINE, 2, "24"}},
      {"tA98012345", seen{RCV_T_LINE, 9, "-64"}},
      {"tB1FE12345", seen{RCV_T_LINE, 0, ""}},
      {"X12345678", {}},
      {"F1234567", {}},  // 8 characters
      {"", {}},
  };
  auto stick = port("ttyACM0", IFACE_QOV);
  for (const auto& r : rows) {
    SCOPED_TRACE(r.line);
    free_address_list();
    check_rcv_address(IFACE_QOV, r.line.c_str(), stick.get(), 0, nullptr);
    const auto e = entries();
    if (!r.entry) {
      EXPECT_TRUE(e.empty());
      continue;
    }
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ((seen{e[0]->kind, e[0]->sub_kind, e[0]->address}), *r.entry);
    EXPECT_STREQ(e[0]->iface_name, "ttyACM0");
  }
  check_rcv_address(IFACE_NONE, "F1234AB0011", stick.get(), 0, nullptr);
  check_rcv_address(IFACE_QOV, nullptr, stick.get(), 0, nullptr);
  EXPECT_TRUE(entries().empty()) << "other kinds and no data are ignored";
}

TEST_F(AddressList, EnOceanAndWirelessMBusSenders) {
  auto esp3 = port("ttyAMA0", IFACE_ESP3);
  auto esp2 = port("ttyUSB2", IFACE_ESP2);
  auto wmod = port("ttyUSB3", IFACE_WMOD);
  check_rcv_address(5, "\xF6" "0012ABCD", esp3.get(), 1, "-70dBm");
  check_rcv_address(4, "\xA5" "01020304", esp2.get(), 0, nullptr);
  check_rcv_address(8, "\x44" "11223344", wmod.get(), 0, nullptr);
  check_rcv_address(8, "\x45" "11223344", wmod.get(), 2, nullptr);
  check_rcv_address(8, "", wmod.get(), 0, nullptr);
  check_rcv_address(5, "\xF6" "0012ABCD", esp2.get(), 0, nullptr);  // kind 5 only from an ESP3 port
  const auto e = entries();
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0]->kind, RCV_WMBUS);
  EXPECT_EQ(e[0]->sub_kind, 0x45) << "the sub-kind does not part wireless M-Bus senders";
  EXPECT_EQ(e[0]->counters[0], 2);
  EXPECT_EQ(e[0]->consumers, 2);
  EXPECT_STREQ(e[0]->address, "11223344");
  EXPECT_EQ((seen{e[1]->kind, e[1]->sub_kind, e[1]->address}), (seen{RCV_ENOCEAN, 0xA5, "01020304"}));
  EXPECT_EQ((seen{e[2]->kind, e[2]->sub_kind, e[2]->address}), (seen{RCV_ENOCEAN, 0xF6, "0012ABCD"}));
  EXPECT_EQ(e[2]->info.value_or(""), "-70dBm");
  EXPECT_STREQ(e[2]->iface_name, "ttyAMA0");
}

TEST_F(AddressList, OneEntryPerSenderAndInterfaceMostRecentFirst) {
  auto a = port("ttyACM0", IFACE_QOV);
  auto b = port("ttyACM1", IFACE_QOV);
  check_rcv_address(IFACE_QOV, "F1234AB0011", a.get(), 1, "-50dBm");
  check_rcv_address(IFACE_QOV, "F1234AB0011", b.get(), 0, nullptr);
  check_rcv_address(IFACE_QOV, "H12345678", a.get(), 0, nullptr);
  ASSERT_EQ(entries().size(), 3u) << "the same sender on two interfaces gives two entries";
  check_rcv_address(IFACE_QOV, "F1234AB0012", a.get(), 3, "");
  const auto e = entries();
  ASSERT_EQ(e.size(), 3u);
  EXPECT_STREQ(e[0]->iface_name, "ttyACM0");
  EXPECT_STREQ(e[0]->address, "1234AB");
  EXPECT_EQ(e[0]->counters[0], 2);
  EXPECT_EQ(e[0]->consumers, 3);
  EXPECT_FALSE(e[0]->info.has_value()) << "an empty info text leaves none";
  EXPECT_EQ(e[1]->kind, RCV_HMS);
  EXPECT_STREQ(e[2]->iface_name, "ttyACM1");
  EXPECT_EQ(e[2]->counters[0], 1);

  check_rcv_address(IFACE_QOV, "H12345F78", a.get(), 0, nullptr);
  EXPECT_EQ(entries().size(), 4u) << "another sub-kind is another entry";
}

TEST_F(AddressList, EntriesUnseenForTheBufferTimeAreDroppedAtTheNextReception) {
  struct row {
    const char* buffer;
    uint32_t keep;
  } rows[] = {{"1", 120}, {"0", 3600}, {"5", 300}, {"-3", 120}};
  auto p = port("ttyACM0", IFACE_QOV);
  for (const auto& r : rows) {
    SCOPED_TRACE(r.buffer);
    set_param(P_ADDRESS_BUFFER, r.buffer, 0);
    EXPECT_EQ(address_keep_seconds(), r.keep);
    free_address_list();
    check_rcv_address(IFACE_QOV, "F1111110011", p.get(), 0, nullptr);
    check_rcv_address(IFACE_QOV, "F2222220011", p.get(), 0, nullptr);
    const auto now = static_cast<uint32_t>(time(nullptr));
    dev_addr_list->next->last_seen = now - r.keep;  // F111111
    dev_addr_list->last_seen = now - r.keep + 2;    // F222222
    check_rcv_address(IFACE_QOV, "H12345678", p.get(), 0, nullptr);
    const auto e = entries();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_STREQ(e[0]->address, "1234");
    EXPECT_STREQ(e[1]->address, "222222");
  }
}

// Many senders heard in turn: each keeps one entry, found again however
// far down the list it is, the list stays most recent first, and expiry
// takes the unseen ones from the old end and nothing else.
TEST_F(AddressList, ManySendersKeepOneEntryEachInTheOrderOfTheirReceptions) {
  set_param(P_ADDRESS_BUFFER, "2", 0);
  auto p = port("ttyACM0", IFACE_QOV);
  auto q = port("ttyACM1", IFACE_QOV);
  char line[16];
  for (int round = 0; round < 2; round++)
    for (int n = 0; n < 300; n++) {
      std::snprintf(line, sizeof line, "F%06X0011", n);
      check_rcv_address(IFACE_QOV, line, n % 2 ? p.get() : q.get(), 1, nullptr);
    }
  auto e = entries();
  ASSERT_EQ(e.size(), 300u);
  EXPECT_STREQ(e[0]->address, "00012B") << "the last heard first";
  EXPECT_STREQ(e[299]->address, "000000");
  for (const rcv_address* a : e) EXPECT_EQ(a->counters[0], 2) << a->address;
  // The same sender on the other stick is another entry.
  check_rcv_address(IFACE_QOV, "F0000000011", p.get(), 1, nullptr);
  EXPECT_EQ(entries().size(), 301u);
  // The 100 oldest go unseen; one of them comes back before the next reception.
  const auto now = static_cast<uint32_t>(time(nullptr));
  e = entries();
  int i = 0;
  for (rcv_address* a = dev_addr_list; a; a = a->next, i++)
    if (i >= 201) a->last_seen = now - 200;
  check_rcv_address(IFACE_QOV, "F0000050011", p.get(), 1, nullptr);
  e = entries();
  ASSERT_EQ(e.size(), 202u);
  EXPECT_STREQ(e[0]->address, "000005");
  EXPECT_EQ(e[0]->counters[0], 1) << "made anew after it went";
  EXPECT_STREQ(e[201]->address, "000064");
  set_param(P_ADDRESS_BUFFER, "", 0);
}

}  // namespace
