// Connect, stick start-up and the line receive step, with the test playing
// the device on the master side of a pseudo-terminal.
#include <fcntl.h>

#include <chrono>
#include <thread>

#include "core/port_hooks.h"
#include "tests/core/serial_fixture.h"

namespace {

using namespace std::chrono_literals;

// Gives each test one pseudo-terminal stick. open_port goes through the real connect with the
// start-up of the given type, while open_as leaves the start-up out so that a test can set the
// stick state by hand. Nothing is received in the background: lines move on when a test pumps the
// port or calls the receive step.
class LinePort : public PortTest {
 protected:
  qovtest::pty_stick stick;

  void SetUp() override {
    PortTest::SetUp();
    ASSERT_TRUE(stick.ok());
  }
  // A port on the pty: linked under /dev, opened with connect_port.
  serial_interface* open_port(uint8_t type, uint8_t flags = 0, int expect = 1) {
    // The link and the answering side must be there first, since connect_port opens the node and
    // starts writing at once.
    stick.link_as(at("/dev/ttyP0"));
    stick.start();
    serial_interface* p = add_port("ttyP0", type, flags);
    EXPECT_EQ(connect_port(p), expect);
    return p;
  }
  // A line port that skips the stick start-up: opened as NONE, then typed.
  serial_interface* open_as(uint8_t type, uint8_t flags = 0) {
    // Opening as IFACE_NONE writes no stick requests; the type set afterwards decides how later
    // lines are treated.
    serial_interface* p = open_port(IFACE_NONE, flags);
    p->type = type;
    if (!(flags & (IFACE_RAW | IFACE_HEX))) {
      // Waiting for the empty line here keeps the connect's own output apart from what the test
      // sends next.
      EXPECT_TRUE(stick.wait_for("", 1000)) << "CR LF of the connect";
    }
    return p;
  }
  bool routed(const std::string& text, int ms = 1000) {
    // add_port links at the head of the list, so usbroot is the port under test as long as no
    // second one is added.
    return pump_until(usbroot, [&] {
      // The whole record is searched, so a text is found even when other lines were routed after
      // it.
      for (const auto& t : routed_texts())
        if (t == text) return true;
      return false;
    }, ms);
  }
};

TEST_F(LinePort, StickStartUpRunsItsSequenceAndFinishesOnTheVersionReply) {
  stick.answer_like_cul("V 1.67 CUL868", "CUL868 hw 3");
  serial_interface* p = open_port(IFACE_QOV);
  // Each request goes out when the reply before it came (or its time ran out).
  ASSERT_TRUE(pump_until(p, [&] { return p->startup_step == 0 && p->version; }, 4000));
  auto lines = stick.lines();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "X00");
  EXPECT_EQ(lines[1], "V");
  EXPECT_EQ(lines[2], "VH");
  EXPECT_EQ(lines[3], "V");
  EXPECT_EQ(p->version_hw.value_or(""), "CUL868 hw 3");
  EXPECT_FALSE(p->stick_state & STICK_STARTUP);
  // The stored text joins both replies: "V 1.67 CUL868" from V, then "CUL868 hw 3" from VH in
  // brackets.
  EXPECT_EQ(p->version.value_or(""), "V 1.67 CUL868 (CUL868 hw 3)");
  EXPECT_TRUE(stick.wait_for("X21", 1000));
  EXPECT_TRUE(stick.wait_for("T01", 1000)) << "no housecode known yet";
  EXPECT_EQ(qovinitialized, 1);
  auto changes = qovtest::changes_snapshot();
  ASSERT_FALSE(changes.empty());
  EXPECT_EQ(changes.back().state, 1);
  EXPECT_TRUE(p->alive_flags & ALIVE_LINK_UP);
  EXPECT_TRUE(routed_texts().empty()) << "version replies are not routed";

  stick.send_line("K11012345");
  EXPECT_TRUE(routed("K11012345"));
  EXPECT_EQ(qovtest::routed_snapshot().back().tty, "ttyP0");
}

TEST_F(LinePort, InitTextReplacesTheDefaultCommandsAndAKnownHousecodeSkipsT01) {
  stick.answer_like_cul("V 1.67 CUL868", "V 1.67 CUL868");
  stick.link_as(at("/dev/ttyP0"));
  stick.start();
  serial_interface* p = add_port("ttyP0", IFACE_QOV);
  // The text holds backslash sequences as characters, as a settings file would; they are turned
  // into a line break on sending, so the stick gets X01 and E as two lines.
  p->init_text = "X01\\r\\nE";
  std::snprintf(p->housecode, sizeof p->housecode, "1234");
  ASSERT_EQ(connect_port(p), 1);
  ASSERT_TRUE(pump_until(p, [&] { return p->startup_step == 0 && p->version; }, 4000));
  EXPECT_EQ(p->version.value_or(""), "V 1.67 CUL868") << "an equal VH reply is not repeated";
  EXPECT_TRUE(stick.wait_for("E", 1000));
  // Pumps a little longer so that a late X21 or T01 would still be counted below.
  pump_for(p, 100);
  auto lines = stick.lines();
  auto x01 = std::find(lines.begin(), lines.end(), "X01");
  ASSERT_NE(x01, lines.end());
  // E was already waited for, so there is a line behind X01 to look at.
  EXPECT_EQ(*(x01 + 1), "E");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "X21"), 0);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "T01"), 0);
}

TEST_F(LinePort, HousecodeReplyOfFourCharactersIsStoredAndRouted) {
  serial_interface* p = open_as(IFACE_QOV);
  // Replies of three and five characters are routed but not stored, as a house code has exactly
  // four.
  for (const char* reply : {"123", "12345"}) {
    send_qov_command(p, "T01", 0, 0);
    stick.send_line(reply);
    ASSERT_TRUE(routed(reply));
    EXPECT_STREQ(p->housecode, "");
  }
  // With this mark the stored code is also sent back: T01 followed by 4711 gives T014711.
  p->stick_state |= STICK_HOUSECODE_BACK;
  send_qov_command(p, "T01", 0, 0);
  stick.send_line("4711");
  ASSERT_TRUE(routed("4711"));
  EXPECT_STREQ(p->housecode, "4711");
  EXPECT_TRUE(stick.wait_for("T014711", 1000)) << "written back to the stick";
  EXPECT_EQ(p->stick_state & (STICK_HOUSECODE_REQ | STICK_HOUSECODE_BACK), 0);
}

TEST_F(LinePort, FhtBufferRepliesAreConsumedWhileBothHalvesAreOut) {
  serial_interface* p = open_as(IFACE_QOV);
  // The marks are set by hand, as if both halves of the buffer query had been sent.
  p->stick_state |= STICK_T02_SENT | STICK_T03_SENT;
  stick.send_line("1A");
  stick.send_line("N/A");
  stick.send_line("LOVF");
  // One receive step follows, so all three lines have to be waiting by then; the marks would not
  // survive into a later step.
  std::this_thread::sleep_for(100ms);
  interface_receive_step(p);
  EXPECT_EQ(routed_texts(), std::vector<std::string>{"LOVF"});
  EXPECT_EQ(p->stick_state & (STICK_T02_SENT | STICK_T03_SENT), 0);

  p->stick_state |= STICK_T02_SENT;  // half a query is dropped at the next step
  stick.send_line("N/A");
  ASSERT_TRUE(routed("N/A"));
  EXPECT_EQ(p->stick_state & STICK_T02_SENT, 0);
}

// The stick's buffer entries begin with a house code in hex: one that
// begins with A-F is an entry like any other and reaches the FHT buffer.
std::vector<std::string> fht_answers;
// The hook has no link to the test object, so the answers are collected in a file-level list that
// the test clears for each row.
void record_fht_answer(const char* buffer, serial_interface*) { fht_answers.push_back(buffer); }

TEST_F(LinePort, FhtBufferEntriesBeginWithAHexHouseCode) {
  serial_interface* p = open_as(IFACE_QOV);
  // The hook is global and is put back after the loop. The loop uses EXPECT, not ASSERT, so a
  // failing row does not skip that.
  const auto saved = port_hooks.fht_buffer;
  port_hooks.fht_buffer = record_fht_answer;
  // An entry is N/A, or four hex digits in either case, a colon and something after it. G10F fails
  // on its first letter, A10F-412A on the missing colon and "A10F:" on its empty rest; those rows
  // are routed as ordinary lines.
  struct row {
    const char* contents;
    bool entries;
  } rows[] = {
      {"N/A", true},           {"1234:41aa 42bb", true}, {"A10F:412A", true},
      {"2a0f:412A 822C", true}, {"FFFF:6600", true},      {"G10F:412A", false},
      {"A10F-412A", false},     {"A10F:", false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.contents);
    fht_answers.clear();
    qovtest::clear_seams();
    // Set again for each row, because a finished reply clears both marks.
    p->stick_state |= STICK_T02_SENT | STICK_T03_SENT;
    stick.send_line("1A");
    stick.send_line(r.contents);
    std::this_thread::sleep_for(100ms);
    interface_receive_step(p);
    if (r.entries) {
      EXPECT_EQ(fht_answers, std::vector<std::string>{r.contents});
      EXPECT_TRUE(routed_texts().empty());
    } else {
      EXPECT_TRUE(fht_answers.empty());
      EXPECT_EQ(routed_texts(), std::vector<std::string>{r.contents});
    }
  }
  port_hooks.fht_buffer = saved;
}

TEST_F(LinePort, HexLinePortKeepsControlBytesOtherThanCrAndLf) {
  open_as(IFACE_NONE, IFACE_HEX);
  stick.send_bytes(std::string("\x01\x02\r\n", 4));
  ASSERT_TRUE(routed("0102"));
  // 0x1F is a control byte too but stays in the text; just the line end is taken away.
  stick.send_bytes(std::string("\x01\x02\x1f\n", 4));
  ASSERT_TRUE(routed("01021F"));
}

TEST_F(LinePort, LongLinesAndNoiseNeitherCrashNorBlock) {
  open_as(IFACE_NONE);
  stick.send_line(std::string(1000, 'a'));
  // The line comes out in several pieces, so their lengths are added up: 1000 characters at 255 a
  // piece need at least four.
  ASSERT_TRUE(pump_until(usbroot, [] {
    size_t n = 0;
    for (const auto& t : routed_texts()) n += t.size();
    return n >= 1000;
  }, 2000));
  for (const auto& t : routed_texts()) EXPECT_LE(t.size(), 255u);
  qovtest::clear_seams();
  std::string noise;
  for (int i = 0x80; i < 0x100; i++) noise += static_cast<char>(i);
  // The explicit lengths keep the NUL bytes in the strings. "ab", NUL, "cd" is routed as "ab",
  // since the text ends at the NUL.
  stick.send_bytes(noise + "\n" + std::string("\0abc\n", 5) + std::string("ab\0cd\n", 6));
  // This is the last line sent, so once it is routed the "abc" line before it has been dealt with
  // and its absence means something.
  ASSERT_TRUE(routed("ab"));
  auto texts = routed_texts();
  EXPECT_EQ(texts.front(), noise);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "abc"), 0) << "a text that begins with NUL is dropped";
}

TEST_F(LinePort, HiddenPortIsRoutedAndVanishedPortIsClosed) {
  serial_interface* p = open_as(IFACE_NONE, IFACE_HIDE);
  stick.send_line("hidden");
  ASSERT_TRUE(routed("hidden"));
  stick.hang_up();
  ASSERT_TRUE(pump_until(p, [&] { return p->fd < 0; }, 1000));
  EXPECT_EQ(qovtest::changes_snapshot().back().state, 0);
}

TEST_F(LinePort, Wde1IsStartedAndTakesItsVersionLine) {
  serial_interface* p = open_port(IFACE_WDE1);
  // The start command has no line end, so it is awaited by byte count and not as a line.
  ASSERT_TRUE(stick.wait_bytes(3, 1000));
  EXPECT_EQ(stick.bytes(), "M2?");
  EXPECT_EQ(p->stick_state, STICK_VERSION_REQ);
  // The port is reported as connected at once, before its version line has come.
  EXPECT_EQ(qovtest::changes_snapshot().back().state, 1);
  stick.send_line("ELV USB-WDE1 v1.2");
  ASSERT_TRUE(pump_until(p, [&] { return p->version.has_value(); }, 1000));
  EXPECT_EQ(*p->version, "ELV USB-WDE1 v1.2");
  EXPECT_TRUE(routed_texts().empty());
}

TEST_F(LinePort, OtherPortsGetCrLfAndTheirInitText) {
  stick.link_as(at("/dev/ttyP0"));
  stick.start();
  serial_interface* p = add_port("ttyP0", IFACE_NONE);
  p->init_text = "ATZ";
  ASSERT_EQ(connect_port(p), 1);
  EXPECT_TRUE(stick.wait_for("ATZ", 1000));
  // The CR LF of the connect goes out ahead of the init text and shows up as an empty first line.
  EXPECT_EQ(stick.lines().front(), "");
}

TEST_F(LinePort, ConnectRefusals) {
  stick.link_as(at("/dev/ttyP0"));
  serial_interface* p = add_port("ttyP0", IFACE_NONE);
  p->cflag = 0;
  EXPECT_EQ(connect_port(p), 0) << "disabled";
  p->cflag = 0x3D;
  p->state = PORT_NO_TTY;
  EXPECT_EQ(connect_port(p), 0) << "not available";
  // A name without a record in the list is refused as well.
  EXPECT_EQ(connectserial("ttyNone"), 0);
  serial_interface* q = add_port("..", IFACE_NONE);
  EXPECT_EQ(connect_port(q), 0) << "not a device name";
  serial_interface* r = add_port("ttyGone", IFACE_NONE);
  EXPECT_EQ(connect_port(r), 0) << "no node";
  EXPECT_EQ(p->fd, -1);
}

TEST_F(LinePort, ModuleProbeRecognisesTheSlotAndClosesThePort) {
  stick.link_as(at("/dev/ttyP0"));
  stick.start();
  serial_interface* p = add_port("ttyP0", IFACE_NONE, 0, "1-2");
  std::snprintf(p->product, sizeof p->product, "KELVORA4P");
  std::atomic<bool> go{true};
  std::thread reporter([&] {
    // The report is repeated every 5 ms, so one arrives whenever the probe begins to listen.
    while (go) {
      stick.send_line("Slot: 1 Module: TCM310 v2");
      std::this_thread::sleep_for(5ms);
    }
  });
  // The probe waits for the reports as a step of the loop; at its end the
  // port is closed to be opened again with the module's kind.
  EXPECT_EQ(connect_port(p), 1);
  // EXPECT and not ASSERT: returning here would destroy a thread that is not yet joined, which
  // ends the whole test program.
  EXPECT_TRUE(pump_until(p, [&] { return p->fd < 0; }, 3000));
  go = false;
  reporter.join();
  EXPECT_EQ(p->kind, IFACE_ESP3);
  EXPECT_EQ(p->found_cflag, 0x1031u);
  EXPECT_EQ(p->fd, -1);
}

}  // namespace
