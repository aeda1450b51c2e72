// Escape decoding, the byte and text writers and the stick command writer
// with its state bookkeeping, on a socket pair standing in for the port.
#include <fcntl.h>
#include <sys/socket.h>

#include <chrono>

#include "tests/core/serial_fixture.h"

namespace {

// Escape decoding is checked on plain strings first, then the writers on a port whose descriptor
// is one end of a socket pair. Commands go in through the port and sent() reads what arrived at
// the other end. Reading also empties the socket, so bytes left unread would show up in the next
// comparison. stick_state lives on in the port between commands and is zeroed by hand where a step
// needs a clean start.
std::string decode(const std::string& text) {
  // Escapes only shorten the text, so the longest result is the text plus CR LF; three extra bytes
  // cover that with one to spare.
  std::vector<char> out(text.size() + 3);
  int n = parse_string(out.data(), text.c_str());
  // The returned length is used because the decoded text may contain a zero byte, which would end
  // a C string early.
  return std::string(out.data(), static_cast<size_t>(n));
}

TEST(ParseString, DecodesEscapesAndEndsWithCrLf) {
  struct {
    const char* in;
    std::string out;
  } cases[] = {
      {"X21", "X21\r\n"},
      {"", "\r\n"},
      {"X21\\x0", "X21\r\n"},  // incomplete hex escape dropped, nothing read past the end
      {"a\\x41b", "aAb\r\n"},
      {"a\\x4", "a\r\n"},
      {"\\xG1z", "z\r\n"},  // not hex: the escape and the next two characters go
      {"\\n\\r\\t\\a\\b\\f\\v", std::string("\n\r\t\a\b\f\v") + "\r\n"},
      {"\\q\\\\", "q\\\r\n"},
      {"ab\\", "ab"},  // a lone trailing backslash stops without CR LF
      {"\\x00A", std::string("\0A\r\n", 4)},
  };
  // In the last row \x takes exactly two digits, 00, and leaves A as a plain letter. The expected
  // string needs its explicit length 4, or it would end at the leading zero.
  for (const auto& c : cases) EXPECT_EQ(decode(c.in), c.out) << c.in;
}

class Writers : public PortTest {
 protected:
  int peer = -1;
  serial_interface* port = nullptr;

  void SetUp() override {
    PortTest::SetUp();
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    fcntl(sv[0], F_SETFL, O_NONBLOCK);
    port = add_port("ttyT0", IFACE_QOV);
    port->fd = sv[0];
    peer = sv[1];
  }
  void TearDown() override {
    // Only the peer is closed here; a test may have closed or replaced port->fd.
    if (peer >= 0) close(peer);
    PortTest::TearDown();
  }
  std::string sent() { return drain_socket(peer, 100); }
};

// A repeat count of 2 means one write plus two repeats, hence 3 for F12340111. The other commands
// go out once despite the count, as a repeated toggle would switch back again.
TEST_F(Writers, Fs20ToggleAndDimCommandsAreWrittenOnce) {
  struct {
    const char* cmd;
    int writes;
  } cases[] = {{"F12340112", 1}, {"F12340132", 1}, {"F12340115", 1}, {"F12340111", 3}};
  for (const auto& c : cases) {
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_GT(send_qov_command(port, c.cmd, 2, 0), 0) << c.cmd;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    std::string expect;
    for (int i = 0; i < c.writes; i++) expect += std::string(c.cmd) + "\r\n";
    EXPECT_EQ(sent(), expect) << c.cmd;
    if (c.writes == 3) {
      EXPECT_GE(ms, 40) << "two 20 ms pauses";
    }
  }
}

TEST_F(Writers, CommandsKeepTheStickStateInStep) {
  // A bare T01 asks for the house code, so the stored one is emptied and the request bit set. With
  // four digits appended, as in T01AB12, the code is stored at once and no request is pending.
  send_qov_command(port, "T01", 0, 0);
  EXPECT_TRUE(port->stick_state & STICK_HOUSECODE_REQ);
  EXPECT_STREQ(port->housecode, "");

  port->stick_state = 0;
  send_qov_command(port, "T01AB12", 0, 0);
  EXPECT_FALSE(port->stick_state & STICK_HOUSECODE_REQ);
  EXPECT_STREQ(port->housecode, "AB12");

  send_qov_command(port, "X21", 0, 0);
  EXPECT_TRUE(port->stick_state & STICK_RSSI);
  send_qov_command(port, "X01", 0, 0);
  EXPECT_FALSE(port->stick_state & STICK_RSSI);

  send_qov_command(port, "V", 0, 0);
  EXPECT_TRUE(port->stick_state & STICK_VERSION_REQ);

  port->stick_state = 0;
  send_qov_command(port, "T02", 0, 2);
  send_qov_command(port, "T03", 0, 2);
  EXPECT_EQ(port->stick_state & (STICK_T02_SENT | STICK_T03_SENT), 0) << "terminal commands skip the bookkeeping";
  send_qov_command(port, "T02", 0, 1);
  send_qov_command(port, "T03", 0, 0);
  EXPECT_EQ(port->stick_state & (STICK_T02_SENT | STICK_T03_SENT), STICK_T02_SENT | STICK_T03_SENT);
  // Drains the commands above, so that the empty result at the end speaks for the retry call
  // alone.
  sent();

  port->stick_state = 0;
  EXPECT_EQ(send_qov_command_retry(port, "T01", -1, 0), 0);
  EXPECT_TRUE(port->stick_state & STICK_HOUSECODE_REQ) << "a negative repeat count only keeps the state";
  EXPECT_EQ(sent(), "");
}

TEST_F(Writers, RefusesMissingAndClosedPorts) {
  EXPECT_EQ(send_qov_command(nullptr, "V", 0, 0), 0);
  EXPECT_EQ(send_qov_command_retry(nullptr, "V", 0, 0), 0);
  EXPECT_EQ(write_serial_str(nullptr, "V", 0), 0);
  EXPECT_EQ(write_serial_data(nullptr, "V", 1), 0);
  EXPECT_EQ(send_qov_commands(nullptr, "X21_T01", 0, 0, "_", 0), 0);
  serial_interface closed;
  std::snprintf(closed.tty, sizeof closed.tty, "ttyX");
  EXPECT_EQ(send_qov_command(&closed, "V", 0, 0), 0);
  EXPECT_EQ(write_serial_str(&closed, "V", 0), 0);
  EXPECT_EQ(write_serial_data(&closed, "V", 1), 0);
}

TEST_F(Writers, ListSenderSplitsAndPauses) {
  auto t0 = std::chrono::steady_clock::now();
  // The doubled separator yields an empty piece, which is skipped: two commands go out with one
  // pause of 100000 microseconds, the 100 ms checked below.
  EXPECT_EQ(send_qov_commands(port, "X21__T01", 0, 1, "_", 100000), 1);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_EQ(sent(), "X21\r\nT01\r\n");
  EXPECT_GE(ms, 100) << "a pause between the pieces";

  EXPECT_GT(send_qov_commands(port, "_", 0, 1, "_", 100000), 0);
  EXPECT_EQ(sent(), "\r\n") << "a list without pieces sends the empty text";
}

TEST_F(Writers, BCommandClosesThePortAfterItsFirstWrite) {
  // A repeat count of 3 would allow four writes, but the port is closed after the first. The bytes
  // already written stay readable at the peer.
  EXPECT_GT(send_qov_command(port, "B01", 3, 0), 0);
  EXPECT_EQ(port->fd, -1);
  EXPECT_EQ(sent(), "B01\r\n");
}

TEST_F(Writers, HexPortSendsHexPairs) {
  port->type = IFACE_NONE;
  port->flags = IFACE_HEX;
  // Characters that are not hex are skipped and the rest is paired: 01, 02 and 0A make three
  // bytes, the single 3 at the end is dropped. No CR LF follows on a hex port.
  EXPECT_EQ(write_serial_str(port, "01 02zz0A3", 1), 3);
  EXPECT_EQ(sent(), std::string("\x01\x02\x0A", 3));
  EXPECT_EQ(write_serial_str(port, "zz", 1), 1) << "nothing to send counts as done";
  EXPECT_EQ(sent(), "");
}

TEST_F(Writers, FailedWriteClosesThePort) {
  // A terminal is used because a write to it after the hang-up fails with an error, whereas
  // writing to a socket with a closed peer can raise SIGPIPE and end the test program.
  qovtest::pty_stick stick;
  ASSERT_TRUE(stick.ok());
  // O_NOCTTY keeps the slave from becoming the controlling terminal, where the hang-up could
  // signal the test process.
  int fd = open(stick.slave_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  // The socket end from SetUp must be closed before its number is overwritten, or it would leak.
  close(port->fd);
  port->fd = fd;
  stick.hang_up();
  EXPECT_EQ(write_serial_str(port, "X21", 0), 0);
  EXPECT_EQ(port->fd, -1);
  auto changes = qovtest::changes_snapshot();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].state, 0);
}

TEST_F(Writers, DisconnectIdleFlagDecidesTheNotice) {
  disconnect_port(port, -1);
  EXPECT_EQ(port->fd, -1);
  EXPECT_TRUE(qovtest::changes_snapshot().empty()) << "idle flag -1 notifies nobody";
  // This idle flag is not -1, so the silence below comes from the port being closed already.
  disconnectserial("ttyT0", 1);  // already closed: nothing more
  disconnectserial("nosuch", 0);
  EXPECT_TRUE(qovtest::changes_snapshot().empty());
}

}  // namespace
