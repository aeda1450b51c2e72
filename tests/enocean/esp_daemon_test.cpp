// The built qovd with a fake module on a TTYADD port: the start-up bytes on
// the wire, the port's TTYINIT line sent as a telegram, a received telegram
// traced once, and the same for an ESP2 transceiver and the FGW14.
#include <gtest/gtest.h>

#include <string>

#include "tests/harness/daemon_harness.h"
#include "tests/harness/fake_esp_module.h"

namespace {

using qovtest::daemon_harness;
using qovtest::fake_esp_module;
using qovtest::from_hex;
using qovtest::to_hex;

// The search resumes one character after each hit, so overlapping occurrences count separately.
size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) n++;
  return n;
}

// The module outlives the daemon, so that no daemon ever opens a
// pseudo-terminal number that was handed on.
struct daemon_with_module {
  // Members are destroyed in reverse order of declaration, so the module has to stay declared
  // ahead of the harness for it to go last.
  fake_esp_module module;
  daemon_harness h;
  std::string log;

  daemon_with_module(fake_esp_module::kind kind, const char* type, const std::vector<std::string>& extra = {})
      : module(kind) {
    std::vector<std::string> ini = {"LOGFILE=" + h.root() + "qovd.log", "LOGLEVEL=2", "TTYADD=ttyEO0",
                                    std::string("TTYASSIGN=ttyEO0:") + type};
    // Extra lines go behind the fixed ones, so a TTYINIT line follows the TTYADD line of its port.
    ini.insert(ini.end(), extra.begin(), extra.end());
    h.write_ini(ini);
    log = h.root() + "qovd.log";
    // The link and the running module are set up before the caller starts the daemon, so the port
    // can be opened and answers from the first request on.
    module.link_as(h.sys("/dev/ttyEO0"));
    module.start();
  }
  std::string log_text() const { return qovtest::read_file(log); }
  // Searches the whole file from its beginning at every poll, so a text logged before the call
  // also ends the wait.
  bool wait_log(const std::string& what, int timeout_ms) const {
    return qovtest::wait_until([&] { return log_text().find(what) != std::string::npos; }, timeout_ms);
  }
};

TEST(EspDaemon, Esp3StartUpInitLineAndAReceivedTelegram) {
  // The blanks after the colon and before the last byte are deliberate: neither may reach the wire
  // or split the telegram.
  daemon_with_module d(fake_esp_module::kind::esp3, "ESP3", {"TTYINIT=ttyEO0:  01|F630FF801285 30"});
  ASSERT_GT(d.h.start_and_wait(), 0);
  ASSERT_TRUE(d.module.wait_packets(3, 10000)) << "start-up and TTYINIT did not come";
  const auto seen = d.module.packets();
  // Sync 55, data length 0001, optional length 00, type 05, header CRC 70, then the data byte 03
  // and its CRC 09.
  EXPECT_EQ(to_hex(seen[0].wire), "5500010005700309");
  EXPECT_EQ(to_hex(seen[1].wire), "5500010005700838");
  EXPECT_EQ(to_hex(seen[2].wire), "55000700011" "1F630FF80128530CF");
  ASSERT_TRUE(d.wait_log("serial_change(ttyEO0,1) done", 5000));
  // The newline in the pattern keeps the "done" line, which begins with the same text, out of the
  // count.
  EXPECT_EQ(count(d.log_text(), "serial_change(ttyEO0,1)\n"), 1u);
  EXPECT_NE(d.log_text().find("CO_RD_VERSION=TCM SW 2.11.1.0, API 2.6.3.0, CID 01A2B3C4"), std::string::npos);
  EXPECT_NE(d.log_text().find("CO_RD_IDBASE=FF801280 (10)"), std::string::npos);

  // Seven data bytes (F6, 50, sender 01020304, status 30) and seven optional ones. Status 30 has
  // the T21 and N-message bits set and a repeater count of 0, which the decoded line must show.
  d.module.inject(from_hex("55 00 07 07 01 7A F6 50 01 02 03 04 30 01 FF FF FF FF 2D 00 F9"));
  ASSERT_TRUE(d.wait_log("ESP3-RPS: RP_COUNTER=0, T21=1, N-message, DB_0:50", 5000));
  // Counted without a further wait, so the trace has to be in the log before the decoded line.
  EXPECT_EQ(count(d.log_text(), "TRXeo [ttyEO0] --> 01|F6500102030430|01FFFFFFFF2D00\n"), 1u);
}

TEST(EspDaemon, Esp2TransceiverAndBusGatewayStartUp) {
  struct {
    fake_esp_module::kind kind;
    const char* id_line;
  } cases[] = {
      {fake_esp_module::kind::esp2, "RD_IDBASE=FF801280"},
      {fake_esp_module::kind::fgw14, "RD_IDBASE=00000001"},
  };
  for (const auto& c : cases) {
    daemon_with_module d(c.kind, "ESP2");
    ASSERT_GT(d.h.start_and_wait(), 0);
    ASSERT_TRUE(d.module.wait_frames(2, 10000));
    const auto frames = d.module.frames();
    // The last byte is the sum of those after A5 5A, modulo 256: AB + 4B = F6. In the next frame
    // AB + 58 = 103, which leaves 03.
    EXPECT_EQ(to_hex(frames[0]), "A55AAB4B000000000000000000F6");
    EXPECT_EQ(to_hex(frames[1]), "A55AAB5800000000000000000003");
    ASSERT_TRUE(d.wait_log("serial_change(ttyEO0,1) done", 5000)) << c.id_line;
    EXPECT_NE(d.log_text().find(c.id_line), std::string::npos);
    EXPECT_EQ(count(d.log_text(), "serial_change(ttyEO0,1)\n"), 1u);
    // Stops the daemon while its module still exists; the next case builds a new pair.
    d.h.stop_all();
  }
}

// A rocker telegram of sender 0x01000000 + n.
std::string rocker(uint32_t n) {
  const uint32_t sender = 0x01000000u + n;
  std::string data = from_hex("F6 50");
  // Most significant byte first: n = 999 is 0x3E7, so the sender goes out as 01 00 03 E7.
  for (int shift = 24; shift >= 0; shift -= 8) data += static_cast<char>(sender >> shift);
  data += '\x30';
  return qovtest::esp3_frame(0x01, data, from_hex("01 FF FF FF FF 2D 00"));
}

TEST(EspDaemon, Esp3BurstInOneWriteIsDecodedWhole) {
  daemon_with_module d(fake_esp_module::kind::esp3, "ESP3");
  ASSERT_GT(d.h.start_and_wait(), 0);
  ASSERT_TRUE(d.wait_log("serial_change(ttyEO0,1) done", 10000));
  // At 21 bytes a telegram this makes 21000 bytes, far more than the receive ring holds, so the
  // ring must be emptied while the burst is still coming in.
  constexpr uint32_t TELEGRAMS = 1000;
  std::string burst;
  for (uint32_t n = 0; n < TELEGRAMS; n++) burst += rocker(n);
  d.module.inject(burst);
  // Ends in the top sender byte, which stays 01 for n up to 999, so the mark matches every
  // telegram of the burst.
  const std::string mark = "TRXeo [ttyEO0] --> 01|F65001";
  EXPECT_TRUE(qovtest::wait_until([&] { return count(d.log_text(), mark) >= TELEGRAMS; }, 20000))
      << count(d.log_text(), mark) << " of " << TELEGRAMS;
  const std::string log = d.log_text();
  // The wait accepts more than the expected number; this equality also catches telegrams traced
  // twice.
  EXPECT_EQ(count(log, mark), TELEGRAMS);
  EXPECT_NE(log.find("TRXeo [ttyEO0] --> 01|F650010003E730|"), std::string::npos) << "the last one";
  EXPECT_EQ(log.find("raw buffer full"), std::string::npos);
}

TEST(EspDaemon, Esp3NoiseHeaderGivesWayToTheTelegramBehindItWithinItsLineTime) {
  daemon_with_module d(fake_esp_module::kind::esp3, "ESP3");
  ASSERT_GT(d.h.start_and_wait(), 0);
  ASSERT_TRUE(d.wait_log("serial_change(ttyEO0,1) done", 10000));
  // A header that checks and declares 1792 data bytes (1799 with the frame;
  // some 0.3 s at 57600 baud), none of which come; a telegram right behind
  // it, and then nothing more on the line.
  const std::string head = from_hex("07 00 00 01");
  d.module.inject("\x55" + head + static_cast<char>(qovtest::fake_crc8(head)) + rocker(7));
  // With no later byte to prompt another read, the telegram can appear only if the daemon itself
  // gives up the false header when its time has run out.
  ASSERT_TRUE(d.wait_log("TRXeo [ttyEO0] --> 01|F6500100000730|", 3000)) << d.log_text();
  EXPECT_EQ(count(d.log_text(), "ESP3 packet of 1799 bytes incomplete, dropped"), 1u);
}

}  // namespace
