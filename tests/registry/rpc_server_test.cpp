// The RPC server in process: dispatch with devices in the list, the fixed
// answers and the reading of messages that arrive in pieces.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "core/config.h"
#include "core/daemon.h"
#include "core/tcp_handlers.h"
#include "registry/rpc_methods_dispatch.h"
#include "registry/rpc_server.h"
#include "tests/harness/binrpc_wire.h"
#include "tests/harness/daemon_harness.h"
#include "tests/harness/raw_rpc_client.h"
#include "tests/registry/hex_fixture.h"
#include "tests/registry/test_family.h"

namespace {

using qovtest::encode_request;
using qovtest::v_int;
using qovtest::v_str;
using qovtest::Value;

// An 8-byte header, then a body of 8: the type 3 that strings carry and a length of zero. A string
// of n bytes makes the body 8 + n, so "ab" gives 0000000A.
const char* const EMPTY_STRING = "42696E01000000080000000300000000";

std::vector<unsigned char> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// Everything the daemon side wrote, read from the test's end.
std::string drain(int fd) {
  // A silence of 50 ms counts as the end. An empty result therefore means that nothing was
  // answered within that time.
  std::string out;
  char buf[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) break;
    ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n <= 0) break;
    out.append(buf, size_t(n));
  }
  return out;
}

std::string hx(const std::string& s) { return qovtest::to_hex(s); }
std::string repeat(const char* hex, int n) {
  std::string out;
  for (int i = 0; i < n; i++) out += hex;
  return out;
}
// Builds the expected frame without help from the server. The 52 is the body without the text: 12
// bytes before the first name, 9 for faultCode, 12 for the code and the next name's length, 11 for
// faultString, 8 for the text's type and length. With the header a frame is 60 bytes plus the
// text. A code of -4 is written as FFFFFFFC.
std::string fault_hex(int code, const std::string& text) {
  char head[80];
  std::snprintf(head, sizeof head, "42696EFF%08X000001010000000200000009", static_cast<unsigned>(52 + text.size()));
  char rest[80];
  std::snprintf(rest, sizeof rest, "00000001%08X0000000B", static_cast<unsigned>(code));
  char len[24];
  std::snprintf(len, sizeof len, "00000003%08X", static_cast<unsigned>(text.size()));
  return std::string(head) + qovtest::to_hex("faultCode") + rest + qovtest::to_hex("faultString") + len +
         qovtest::to_hex(text);
}

// The daemon's end of the socket pair is sv_[0], the test reads at sv_[1]. Device 1001 gets 3
// channels, while 1002 keeps what list_test_device gives it, so the two have different limits.
class RpcServer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv_), 0);
    clear_device_list();
    list_test_device(28, 1001)->channels = 3;
    list_test_device(28, 1002);
  }
  void TearDown() override {
    clear_device_list();
    close(sv_[0]);
    close(sv_[1]);
    // The answer functions write to this global. It must not keep the number of a closed
    // descriptor, which the next test may get again.
    currentfd = -1;
  }
  // Processes one message as if read from the daemon's end of the pair and
  // returns what was answered.
  std::string process(const std::string& msg, const char* peer = "127.0.0.1", int fd = -2) {
    // The fourth byte is the message type, and the length passed leaves out the 8 header bytes, so
    // msg must hold at least a whole header. -2 selects the test's own socket because -1 is itself
    // a case to test: a call without a socket.
    const std::vector<unsigned char> b = bytes_of(msg);
    process_bin_request(b[3], b.data(), static_cast<uint32_t>(b.size() - 8), peer, fd == -2 ? sv_[0] : fd);
    return drain(sv_[1]);
  }
  int sv_[2] = {-1, -1};
};

TEST_F(RpcServer, FixedAnswersHaveTheirExactBytes) {
  currentfd = sv_[0];
  send_answer_STR(nullptr);
  EXPECT_EQ(hx(drain(sv_[1])), EMPTY_STRING);
  send_answer_STR("ab");
  EXPECT_EQ(hx(drain(sv_[1])), "42696E010000000A0000000300000002" + qovtest::to_hex("ab"));
  // The 7 goes out as the single byte 01, in a body of 4 + 1 = 5. With a first argument of 1 the
  // body is 13, since 8 more bytes come before the same 5.
  send_answer_BOOL(0, 7);
  EXPECT_EQ(hx(drain(sv_[1])), "42696E01000000050000000201");
  send_answer_BOOL(1, 0);
  EXPECT_EQ(hx(drain(sv_[1])), "42696E010000000D00000100000000010000000200");
  send_answer_FAIL(-4, "Unknown parameter");
  const std::string fault = drain(sv_[1]);
  EXPECT_EQ(fault.size(), 60u + 17u);
  EXPECT_EQ(hx(fault), fault_hex(-4, "Unknown parameter"));
  send_answer_FAIL(-1, nullptr);
  EXPECT_EQ(drain(sv_[1]).size(), 60u);
  // A fault sent again is the same bytes, also after others, and a text in a
  // buffer that changed between two faults is read anew.
  char text[32] = "first";
  // The rows hold the pointer to the buffer, not its text. The two rows with text have the same
  // code and pointer, so an answer kept and found again by pointer would send "first" twice.
  const struct {
    int code;
    const char* text;
    const char* bytes;
  } faults[] = {{-2, "Unknown instance", "Unknown instance"}, {-2, "Unknown instance", "Unknown instance"},
                {-4, "Unknown instance", "Unknown instance"}, {-4, "Unknown parameter", "Unknown parameter"},
                {-1, text, "first"},  {-1, text, "second"}, {-1, "", ""}, {-1, nullptr, ""}};
  for (const auto& f : faults) {
    if (std::string(f.bytes) == "second") std::snprintf(text, sizeof text, "second");
    send_answer_FAIL(f.code, f.text);
    EXPECT_EQ(hx(drain(sv_[1])), fault_hex(f.code, f.bytes)) << f.code << ' ' << f.bytes;
  }
}

TEST_F(RpcServer, LongTextsKeepTheirWholeLength) {
  // Past what a 16-bit length field could hold.
  const std::string text(70000, 'x');
  currentfd = sv_[0];
  std::string got;
  // Reading at the same time keeps the sender from blocking should the 70016 bytes not fit the
  // socket buffer. The thread owns got until the join.
  std::thread reader([&] {
    qovtest::read_exact(sv_[1], got, 16 + text.size(), qovtest::now_ms() + 2000);
  });
  send_answer_STR(text.c_str());
  reader.join();
  ASSERT_EQ(got.size(), 16 + text.size());
  // 70000 is 11170 in hexadecimal and the body is 8 longer, 11178. Cut to 16 bits the text length
  // would read 1170.
  EXPECT_EQ(hx(got.substr(0, 16)), "42696E01000111780000000300011170");
}

struct AddressCase {
  const char* address;
  bool known;
};

TEST_F(RpcServer, AddressesAreResolvedIntoTheCurrentDeviceAndChecked) {
  // Channels run from 0 to the device's count, both included: with 3 channels :3 is known and :4
  // is not. A bare device address is accepted, lower case is not.
  const AddressCase cases[] = {
      {"QOV2801001", true},     {"QOV2801001:0", true},  {"QOV2801001:3", true}, {"QOV2801001:4", false},
      {"QOV2801001:5", false},  {"QOV2801002:2", true},  {"QOV2801002:3", false}, {"QOV2801003:1", false},
      {"QOV2801001:-1", false}, {"QOV28", false},        {"", false},             {"qov2801001", false},
  };
  for (const auto& k : cases) {
    const std::string got = process(encode_request("getParamsetId", {v_str(k.address), v_str("MASTER")}));
    EXPECT_EQ(hx(got), k.known ? EMPTY_STRING : fault_hex(-2, "Unknown instance")) << k.address;
  }
  // The resolved device is left in the global wd. The second call must replace the channel 2 of
  // the first, not inherit it.
  process(encode_request("getParamsetId", {v_str("QOV2801001:2"), v_str("MASTER")}));
  EXPECT_EQ(wd.type, 28);
  EXPECT_EQ(wd.serial, 1001u);
  EXPECT_EQ(wd.channel, 2);
  process(encode_request("getParamsetId", {v_str("QOV2801002"), v_str("MASTER")}));
  EXPECT_EQ(wd.serial, 1002u);
  EXPECT_EQ(wd.channel, 0xFFFF) << "no channel: the device itself";
}

TEST_F(RpcServer, MethodsWithTooFewParametersAnswerUnknownInstance) {
  struct Case {
    const char* method;
    std::vector<Value> params;
    bool dispatched;  // else refused as an unknown instance
  };
  const Value dev = v_str("QOV2801001:1");
  // The address is right in each row, so a refusal comes from the number of parameters. A
  // dispatched row checks only that the answer is not this refusal; the method may still answer
  // with another fault.
  const std::vector<Case> cases = {
      {"getValue", {dev}, false},
      {"getValue", {dev, v_str("STATE")}, true},
      {"setValue", {dev}, false},
      {"setValue", {dev, v_str("STATE")}, true},
      {"getParamset", {dev}, false},
      {"getParamsetId", {dev}, false},
      {"getParamsetId", {dev, v_str("MASTER")}, true},
      {"reportValueUsage", {dev, v_str("STATE")}, false},
      {"putParamset", {dev, v_str("MASTER")}, false},
      {"deleteDevice", {dev}, false},
      {"getParamsetDescription", {dev}, true},
      {"getDeviceDescription", {dev}, true},
      {"listReplaceableDevices", {dev}, true},
  };
  for (const auto& k : cases) {
    const std::string got = process(encode_request(k.method, k.params));
    const std::string refused = fault_hex(-2, "Unknown instance");
    if (k.dispatched)
      EXPECT_NE(hx(got), refused) << k.method << " with " << k.params.size();
    else
      EXPECT_EQ(hx(got), refused) << k.method << " with " << k.params.size();
  }
  EXPECT_EQ(hx(process(encode_request("reportValueUsage", {dev, v_str("STATE"), v_int(1)}))),
            "42696E01000000050000000201");
}

TEST_F(RpcServer, MulticallCarriesOutOnlyEventsSetValueAndPutParamset) {
  const Value dev = v_str("QOV2801001:1");
  const std::string msg = qovtest::encode_multicall({
      {"setValue", {dev, v_str("STATE"), qovtest::v_bool(true)}},
      {"putParamset", {dev, v_str("MASTER"), qovtest::v_struct({{"A", v_int(1)}})}},
      {"event", {v_str("ccu"), v_str("X:1"), v_str("STATE"), v_int(1)}},
      {"ping", {v_str("x")}},
  });
  // One answer per call: setValue's own, putParamset's and event's empty
  // strings, and the refusal of ping.
  std::vector<std::string> answers;
  // The answers arrive back to back, and the size in each frame tells where the next one starts.
  // An incomplete frame stays in rest and is shown if the count is wrong.
  std::string rest = process(msg);
  while (auto size = qovtest::frame_size(rest)) {
    if (*size > rest.size()) break;
    answers.push_back(rest.substr(0, *size));
    rest.erase(0, *size);
  }
  ASSERT_EQ(answers.size(), 4u) << hx(rest);
  EXPECT_NE(hx(answers[0]), fault_hex(-1, "system.multicall: unknown.method name")) << "setValue is carried out";
  EXPECT_NE(hx(answers[0]), fault_hex(-2, "Unknown instance"));
  EXPECT_EQ(hx(answers[1] + answers[2]), repeat(EMPTY_STRING, 2));
  EXPECT_EQ(hx(answers[3]), fault_hex(-1, "system.multicall: unknown.method name"));
}

TEST_F(RpcServer, InnerCallWithoutParametersEndsTheRun) {
  const Value ev[] = {v_str("ccu"), v_str("X:1"), v_str("STATE"), v_int(1)};
  const std::string msg = qovtest::encode_multicall({
      {"event", {ev[0], ev[1], ev[2], ev[3]}},
      {"event", {}},
      {"event", {ev[0], ev[1], ev[2], ev[3]}},
  });
  // Three calls, one answer: the first event is answered, the empty one ends the run without an
  // answer, and the third gets none.
  EXPECT_EQ(hx(process(msg)), EMPTY_STRING);
}

TEST_F(RpcServer, ReplayedEventsAreNotAnsweredAndTheReplayTypeNeedsNoSocket) {
  std::string msg = qovtest::encode_event_multicall({{"ccu", "X:1", "STATE", v_int(1)}});
  // Only the type byte changes, so the rest stays a valid multicall. A null peer and descriptor -1
  // then show that the call needs no connection.
  msg[3] = static_cast<char>(BINRPC_REPLAY);
  EXPECT_EQ(process(msg, nullptr, -1), "");
  EXPECT_EQ(currentfd, -1);
  // The same bytes from a socket are refused, not carried out as events.
  EXPECT_EQ(process(msg), "");
  // A replayed message answers nothing, whatever it holds.
  std::string ping = encode_request("ping", {});
  ping[3] = static_cast<char>(BINRPC_REPLAY);
  EXPECT_EQ(process(ping, nullptr, -1), "");
}

TEST_F(RpcServer, FaultsAndResponsesReceivedAreNotAnswered) {
  // An answer to an answer could start an endless exchange between two peers, so both kinds are
  // dropped in silence.
  EXPECT_EQ(process(qovtest::encode_fault(-1, "x")), "");
  EXPECT_EQ(process(qovtest::encode_response(v_str("x"))), "");
}

// ---- Reading messages from a connection ----------------------------------

class RpcRead : public ::testing::Test {
 protected:
  // The connection list and the descriptor set are globals, hence the clearing first. Once kept,
  // sv_[0] belongs to the connection and is closed when that is dropped, so TearDown closes only
  // sv_[1].
  void SetUp() override {
    rpc_fds.clear();
    FD_ZERO(&active_fd_set);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv_), 0);
    peer_.sin_family = AF_INET;
    peer_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_TRUE(keep_rpc_connection(sv_[0], peer_, time(nullptr)));
  }
  void TearDown() override {
    for (auto& c : rpc_fds) drop_rpc_connection(c);
    rpc_fds.clear();
    close(sv_[1]);
    FD_ZERO(&active_fd_set);
  }
  void send(const std::string& bytes) { ASSERT_TRUE(qovtest::write_all(sv_[1], bytes)); }
  // Returns the body length of the message processed, 0 while a message is incomplete, and -1 when
  // the connection has to be closed.
  int read_step() { return process_rpc_request(sv_[0], peer_); }
  int sv_[2] = {-1, -1};
  sockaddr_in peer_{};
};

TEST_F(RpcRead, MessageInPiecesIsProcessedOnceWhole) {
  const std::string msg = encode_request("system.methodHelp", {v_str("init")});
  // The cuts fall inside the header, behind the type byte, at the header's end, one byte into the
  // body and before the last byte. They share one connection, so each round also needs the state
  // of the last one cleared.
  for (size_t cut : {size_t(1), size_t(4), size_t(8), size_t(9), msg.size() - 1}) {
    SCOPED_TRACE(cut);
    send(msg.substr(0, cut));
    EXPECT_EQ(read_step(), 0);
    EXPECT_EQ(drain(sv_[1]), "");
    send(msg.substr(cut));
    EXPECT_EQ(read_step(), static_cast<int>(msg.size() - 8));
    EXPECT_EQ(hx(drain(sv_[1])), EMPTY_STRING);
  }
}

TEST_F(RpcRead, OneMessageIsReadPerCallAndTheNextStaysQueued) {
  const std::string msg = encode_request("ping", {});
  send(msg + msg);
  EXPECT_EQ(read_step(), static_cast<int>(msg.size() - 8));
  // One answer is 8 + 13 = 21 bytes; had the call served both requests, 42 would be here.
  EXPECT_EQ(drain(sv_[1]).size(), 21u);
  EXPECT_EQ(read_step(), static_cast<int>(msg.size() - 8));
  EXPECT_EQ(drain(sv_[1]).size(), 21u);
}

TEST_F(RpcRead, LateMessagesEndAfterTheirTimeAndTheConnectionCloses) {
  send("Bin");
  EXPECT_EQ(read_step(), 0);
  // Taken after the read, so the deadline is no later than now plus the limit. The 100 ms below
  // leave room for a slow run, and passing the time in spares a real wait.
  const long long now = rpc_clock_ms();
  expire_rpc_reads_at(now + RPC_MESSAGE_TIMEOUT_MS - 100);
  EXPECT_EQ(rpc_connections_in_use(), 1) << "still within its time";
  expire_rpc_reads_at(now + RPC_MESSAGE_TIMEOUT_MS + 10);
  EXPECT_EQ(rpc_connections_in_use(), 0);
  EXPECT_TRUE(qovtest::read_until_closed(sv_[1], 500));
}

TEST_F(RpcRead, IdleConnectionHasNoDeadline) {
  // No byte of a message has come, so no time is running. A deadline set on connecting would close
  // a peer that is merely quiet.
  expire_rpc_reads_at(rpc_clock_ms() + 100000);
  EXPECT_EQ(rpc_connections_in_use(), 1);
}

TEST_F(RpcRead, BodyBeyondTheCapIsReadUpToItAndTheConnectionEnds) {
  // The body claims 2 MB; one megabyte and a little more is sent.
  std::string msg = "Bin";
  msg += '\0';
  qovtest::append_u32(msg, 2000000);
  msg += std::string(1000100, 'x');
  std::thread writer([&] { qovtest::write_all(sv_[1], msg); });
  int rc = 0;
  // The rounds are limited because a reader that kept waiting for the 999900 bytes never sent
  // would otherwise loop forever.
  for (int i = 0; i < 2000 && rc == 0; i++) {
    rc = read_step();
    if (rc == 0) usleep(1000);
  }
  writer.join();
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(rpc_connections_in_use(), 1) << "the loop closes it on -1";
}

TEST_F(RpcRead, EndOfStreamInTheHeaderEndsTheConnection) {
  send("Bi");
  EXPECT_EQ(read_step(), 0);
  // Only the writing half is shut, so the stream ends after 2 of the 8 header bytes. That must be
  // told apart from "nothing more yet", which returns 0.
  shutdown(sv_[1], SHUT_WR);
  EXPECT_EQ(read_step(), -1);
}

}  // namespace

namespace {

// The same while a main loop serves the connections: answers are queued on
// the connection and requests read ahead wait their turn.
class RpcReadDeferred : public RpcRead {
 protected:
  void SetUp() override {
    RpcRead::SetUp();
    defer_tcp_io(true);
    FD_ZERO(&active_wfd_set);
  }
  void TearDown() override {
    // The mode is global: left on, later tests would find answers queued instead of written.
    defer_tcp_io(false);
    FD_ZERO(&active_wfd_set);
    RpcRead::TearDown();
  }
  // Valid only while the fixture's one connection is in the list.
  rpc_connection& conn() { return rpc_fds.front(); }
};

TEST_F(RpcReadDeferred, RequestsReadAheadAreServedInOrderWithoutReadingAgain) {
  const std::string a = encode_request("system.methodHelp", {v_str("init")});
  const std::string b = encode_request("system.methodHelp", {v_str("nosuch")});
  const std::string c = encode_request("ping", {v_str("c")});
  send(a + b + c + c.substr(0, 5));
  EXPECT_EQ(read_step(), static_cast<int>(a.size() - 8));
  EXPECT_TRUE(conn().input_waiting) << "b, c and a piece of the next were read with a";
  // Served from bytes already taken off the socket. Waiting on the descriptor would not report
  // them, which is why input_waiting has to.
  EXPECT_EQ(read_step(), static_cast<int>(b.size() - 8));
  EXPECT_EQ(read_step(), static_cast<int>(c.size() - 8));
  EXPECT_TRUE(conn().input_waiting);
  EXPECT_EQ(read_step(), 0) << "the last one is not whole";
  EXPECT_TRUE(conn().mid_message);
  // Cleared although 5 bytes remain: they cannot be served without more input, and a flag left on
  // would keep a loop busy for nothing.
  EXPECT_FALSE(conn().input_waiting);
  const std::string answers = drain(sv_[1]);
  EXPECT_EQ(hx(answers.substr(0, 16)), EMPTY_STRING);
  // 60 fixed bytes and 38 of text make the 98.
  EXPECT_EQ(hx(answers.substr(16, 98)), fault_hex(-1, "system.methodHelp: Unknown method name"));
  EXPECT_EQ(answers.size(), 16u + 98u + 21u);
  send(c.substr(5));
  EXPECT_EQ(read_step(), static_cast<int>(c.size() - 8));
  EXPECT_EQ(drain(sv_[1]).size(), 21u);
}

TEST_F(RpcReadDeferred, AnswerThePeerDoesNotTakeStopsReadingAndEndsTheConnection) {
  const int small = 4096;
  setsockopt(sv_[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  const std::string list = encode_request("system.listMethods", {});
  std::string many;
  for (int i = 0; i < 400; i++) many += list;
  send(many);
  int served = 0;
  // out_sent short of out.size() means that part of an answer still waits for the peer. The small
  // send buffer brings this about before the 400 requests are used up.
  while (served < 400 && conn().out_sent >= conn().out.size()) {
    ASSERT_GT(read_step(), 0);
    served++;
  }
  ASSERT_LT(served, 400) << "the socket took every answer";
  EXPECT_FALSE(FD_ISSET(sv_[0], &active_fd_set)) << "no further request is read meanwhile";
  EXPECT_TRUE(FD_ISSET(sv_[0], &active_wfd_set));
  EXPECT_FALSE(conn().out.empty());

  // Taken again: the connection goes on where it stopped.
  drain(sv_[1]);
  // The drain made room, so the flush sends the rest and moves the descriptor back from the write
  // set to the read set.
  ASSERT_TRUE(flush_rpc_answers(conn()));
  EXPECT_TRUE(conn().out.empty());
  EXPECT_TRUE(FD_ISSET(sv_[0], &active_fd_set));
  EXPECT_FALSE(FD_ISSET(sv_[0], &active_wfd_set));

  // Not taken for 7 s: closed.
  while (conn().out_sent >= conn().out.size()) ASSERT_GT(read_step(), 0);
  expire_rpc_writes(steady_ms() + RPC_WRITE_TIMEOUT_MS - 500);
  EXPECT_EQ(rpc_connections_in_use(), 1);
  expire_rpc_writes(steady_ms() + RPC_WRITE_TIMEOUT_MS + 10);
  EXPECT_EQ(rpc_connections_in_use(), 0);
  // A bit left behind would have the loop watch a number that the next connection may get.
  EXPECT_FALSE(FD_ISSET(sv_[0], &active_wfd_set));
}

}  // namespace
