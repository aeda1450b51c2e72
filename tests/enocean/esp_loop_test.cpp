// An ESP3 module and an ESP2 bus gateway served by the daemon's own main
// loop: found as TTYADD ports, started, their telegrams traced, routed and
// recorded in the address list, the listing of their IDs, a terminal line
// sent as a telegram, and byte noise that never stops the loop.
#include <chrono>
#include <functional>

#include "daemon/main_loop.h"
#include "tests/enocean/esp_fixture.h"

namespace {

using qovtest::esp3_frame;
using qovtest::fake_esp_module;
using qovtest::from_hex;
using qovtest::to_hex;

// The daemon side is not a thread of its own here: ports are found and received bytes handled only
// while loop_until runs passes, so injected telegrams need a wait after them.
class EspLoop : public EspTest {
 protected:
  loop_state st;

  void SetUp() override {
    EspTest::SetUp();
    usbcheck = 0;
  }
  // The condition is tested before the first pass, so one that already holds returns true without
  // running the loop. The deadline is looked at only between passes, so a long pass can overrun
  // it.
  bool loop_until(const std::function<bool()>& pred, int timeout_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!pred()) {
      if (std::chrono::steady_clock::now() > end) return false;
      loop_pass(st);
    }
    return true;
  }
  // Has to come before the wait that should find the port. The name is given without "/dev/",
  // while the module's link is made under root + "/dev/".
  static void add_setting(const char* tty, uint8_t type) {
    tty_setting s;
    s.name = tty;
    s.mark = TTYMARK_ADD;
    s.type = type;
    serdev.push_back(s);
  }
  std::string listing() const {
    const std::string path = root + "/listing.txt";
    // O_TRUNC keeps a shorter second listing from ending in the remains of a longer first one.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    list_esp_gateways(0, fd);
    close(fd);
    std::ifstream f(path);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
};

TEST_F(EspLoop, Esp3ModuleIsStartedAndItsTelegramsReachTheAddressList) {
  fake_esp_module module;
  module.link_as(root + "/dev/ttyEO0");
  module.start();
  add_setting("ttyEO0", TTYTYPE_ESP3);
  // The first recorded change is the sign that the start-up is over; the listing and the telegrams
  // below depend on it.
  ASSERT_TRUE(loop_until([&] { return !routing_test::changes.empty(); }, 5000)) << "the start-up did not finish";
  const auto seen = module.packets();
  ASSERT_GE(seen.size(), 2u);
  // Sync 55, data length 0001, no optional data, type 05, header CRC 70, command 03 (version),
  // data CRC 09. The base ID query, command 08, must come second.
  EXPECT_EQ(to_hex(seen[0].wire), "5500010005700309");
  EXPECT_EQ(to_hex(seen[1].wire), "5500010005700838");
  EXPECT_EQ(routing_test::changes, (std::vector<routing_test::change>{{40, esp_test::RECORDER_SERIAL, "ttyEO0", 1}}));
  EXPECT_EQ(listing(),
            "  ESP3 ttyEO0: TCM SW 2.11.1.0, API 2.6.3.0, CID 01A2B3C4, BaseID FF801280, ChipID 01A2B3C4\n");

  // Seven data bytes and seven optional ones; the optional byte 2D is 45, which is read as -45 dBm
  // below.
  module.inject(from_hex("55 00 07 07 01 7A F6 50 01 02 03 04 30 01 FF FF FF FF 2D 00 F9"));
  ASSERT_TRUE(loop_until([&] { return address_entry("01020304") != nullptr; }, 3000));
  const rcv_address* a = address_entry("01020304");
  EXPECT_EQ(a->info.value_or(""), "-45dBm");
  EXPECT_STREQ(a->iface_name, "ttyEO0");
  EXPECT_EQ(log_count("TRXeo [ttyEO0] --> 01|F6500102030430|01FFFFFFFF2D00\n"), 1u);
  EXPECT_EQ(routed(), std::vector<std::string>{"01|F6500102030430|01FFFFFFFF2D00"});
  ASSERT_EQ(esp_test::telegrams.size(), 1u);
  EXPECT_EQ(esp_test::telegrams[0].dbm, -45);

  // A terminal line goes out as a telegram; broken ones send nothing.
  module.clear();
  serial_interface* p = get_interface(IFACE_ESP3, "ttyEO0");
  ASSERT_NE(p, nullptr);
  // The result counts bytes on the wire, not characters: 6 of header, 7 of data and 1 CRC make 14.
  // The blank inside the hex digits is skipped.
  EXPECT_EQ(write_serial_str(p, "  01|F630FF801285 30", 2), 14);
  EXPECT_EQ(write_serial_str(p, "01F630", 2), 0);
  EXPECT_EQ(write_serial_str(p, "01|", 2), 0);
  ASSERT_TRUE(module.wait_packets(1, 2000));
  // The condition never holds, so this just runs the loop for 300 ms, time for a packet from the
  // broken lines to show up in the count below.
  loop_until([] { return false; }, 300);
  ASSERT_EQ(module.packets().size(), 1u);
  EXPECT_EQ(to_hex(module.packets()[0].wire), "55000700011" "1F630FF80128530CF");
}

TEST_F(EspLoop, NoiseAndBrokenPacketsNeverStopTheLoop) {
  fake_esp_module module;
  module.link_as(root + "/dev/ttyEO1");
  module.start();
  add_setting("ttyEO1", TTYTYPE_ESP3);
  ASSERT_TRUE(loop_until([&] { return !routing_test::changes.empty(); }, 5000));
  std::string noise;
  // A fixed seed gives the same noise in each run, so a failure can be repeated.
  uint32_t x = 12345;
  for (int i = 0; i < 6000; i++) {
    x = x * 1103515245u + 12345u;
    // Every 50th byte is a sync byte, which gives the reader at least 120 false packet starts.
    noise += static_cast<char>(i % 50 == 0 ? 0x55 : x >> 24);
  }
  // A header that checks and announces more than will ever come, noise, a
  // truncated packet, then a good telegram split over several writes.
  const std::string h = from_hex("07 00 00 01");
  module.inject(std::string("\x55") + h + static_cast<char>(qovtest::fake_crc8(h)));
  module.inject(noise);
  // Nine of 14 bytes: the header and three data bytes. The five missing ones would be taken from
  // the start of the good telegram.
  module.inject(esp3_frame(0x01, from_hex("F6 50 01 02 03 04 30")).substr(0, 9));
  const std::string good = esp3_frame(0x01, from_hex("F6 10 0A 0B 0C 0D 30"));
  for (char c : good) {
    module.inject(std::string(1, c));
    usleep(2000);
  }
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(loop_until([&] { return address_entry("0A0B0C0D") != nullptr; }, 5000))
      << "the telegram after the noise was not found";
  // Tighter than the 5000 ms wait, so a recovery that works but is slow fails too.
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count(),
            4000);
  serial_interface* p = get_interface(IFACE_ESP3, "ttyEO1");
  ASSERT_NE(p, nullptr);
  EXPECT_GE(p->fd, 0);
}

TEST_F(EspLoop, Fgw14BusGatewayGetsItsBaseIdBeforeTheDevicesHear) {
  fake_esp_module module(fake_esp_module::kind::fgw14);
  module.set_bus_number(2);
  module.link_as(root + "/dev/ttyEO2");
  module.start();
  add_setting("ttyEO2", TTYTYPE_ESP2);
  ASSERT_TRUE(loop_until([&] { return !routing_test::changes.empty(); }, 5000));
  EXPECT_EQ(listing(), "  ESP2 ttyEO2: FGW14, ID 2, BaseID 0001A080\n");
  EXPECT_EQ(routing_test::changes.size(), 1u);
}

}  // namespace
