// Sending finished messages and reading the answers of the daemon's own
// calls: destinations, malformed and cut answers, a peer that stalls.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include "registry/binrpc.h"
#include "registry/rpc_server.h"
#include "tests/registry/ccu_calls_fixture.h"

namespace {

using qovtest::Bytes;

using CcuAnswer = CcuCallsTest;

// Builds only the message head: "Bin", the type byte and the length. The length is not tied to
// what follows, so a case can announce more bytes than it sends.
Bytes header(uint8_t type, uint32_t length) {
  Bytes b = "Bin";
  b += static_cast<char>(type);
  qovtest::append_u32(b, length);
  return b;
}

// Sending updateDevice already lowers device_update_pending from 2 to 1. An answer that counts
// takes it to 0 and post_delete_pending from 2 to 1; one that does not leaves 1 and 2. The cut
// answer counts although 90 of its 100 bytes are missing, since its head is whole.
TEST_F(CcuAnswer, MalformedOrCutAnswersAreLoggedAndOnlyWholeHeadersCount) {
  struct Case {
    const char* name;
    Bytes reply;
    const char* message;
    bool counts;  // the answer ends the pending states
  } cases[] = {
      {"short", "Bin\x01", "rpc_handler() - len(4) read error!", false},
      {"request", qovtest::encode_request("x", {}), "rpc_handler() - only bin-response allowed!", false},
      {"xml", "HTTP/1.1 200 OK\r\n\r\n<xml/>", "rpc_handler() - only bin-response allowed!", false},
      {"overflow", header(1, 1000000), "rpc_handler() - len(1000000) overflow!", false},
      {"cut", header(1, 100) + Bytes(10, '\0'), "rpc_handler() - read(10) < len(100) [0]", true},
      {"whole", qovtest::encode_response(qovtest::v_str("")), nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own peer and port, and both counters are set again because the case
    // before may have lowered them.
    cctest::RawPeer logic(c.reply);
    hm_regaport = logic.port();
    post_delete_pending = 2;
    device_update_pending = 2;
    EXPECT_EQ(send_update_device(90, 1), 0);
    ASSERT_TRUE(cctest::serve_parked());
    if (c.message) {
      EXPECT_TRUE(logged(c.message));
    }
    EXPECT_EQ(post_delete_pending, c.counts ? 1 : 2);
    EXPECT_EQ(device_update_pending, c.counts ? 0 : 1);
  }
}

TEST_F(CcuAnswer, StallingAnswerHoldsTheLoopAtMostTheAnswerTimeOut) {
  cctest::RawPeer logic(header(1, 50) + Bytes(10, '\0'), true);
  hm_regaport = logic.port();
  EXPECT_EQ(send_update_device(90, 1), 0);
  ASSERT_TRUE(logic.wait(1));
  // The clock starts once the request has reached the peer, so the connect is not part of the
  // measured time.
  const auto started = std::chrono::steady_clock::now();
  // The loop may run three seconds past the time-out, so that an answer read too long fails at the
  // bound below and not here. The lower bound shows that the ten bytes do not end the wait early.
  ASSERT_TRUE(cctest::serve_parked(RPC_ANSWER_TIMEOUT * 1000 + 3000));
  const auto held = std::chrono::steady_clock::now() - started;
  EXPECT_LT(held, std::chrono::milliseconds(RPC_ANSWER_TIMEOUT * 1000 + 1000));
  EXPECT_GT(held, std::chrono::milliseconds(RPC_ANSWER_TIMEOUT * 1000 - 1000));
  EXPECT_TRUE(logged("rpc_handler() - read(10) < len(50) [0]"));
}

TEST_F(CcuAnswer, AnswerGoesOutOnTheRequestsConnectionOthersNowhere) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  // An answer goes to currentfd, so one end of the pair plays the connection the request came in
  // on and the other end reads what the requester would get.
  currentfd = pair[0];
  init_rpc(0);
  putstring("done");
  EXPECT_EQ(finish_rpc(CCU_DEST_ANSWER, nullptr, 1), 0);
  EXPECT_EQ(rpc_length(), 0u) << "the buffer is freed";
  Bytes got;
  // The 20 bytes are 8 of head, 4 of type tag, 4 of string length and 4 for "done".
  ASSERT_TRUE(qovtest::read_exact(pair[1], got, 20, qovtest::now_ms() + 1000));
  EXPECT_EQ(qovtest::to_hex(got), qovtest::to_hex(qovtest::encode_response(qovtest::v_str("done"))));
  EXPECT_TRUE(logged("DUMP: 20 bytes - 0"));

  // Dropped, or for nobody: nothing is written, the buffer goes all the same.
  for (int destination : {static_cast<int>(CCU_DEST_NONE), 7}) {
    init_rpc(1);
    putstringonly("x");
    putlongonly(0);
    EXPECT_EQ(finish_rpc(destination, "t", 0), 0);
    EXPECT_EQ(rpc_length(), 0u);
  }
  EXPECT_TRUE(logged("finish_rpc(7) - sendbinrpc() receiver not found!"));
  EXPECT_EQ(finish_rpc(CCU_DEST_LOGIC, "t", 0), 0) << "no message: nothing to send";
  EXPECT_EQ(cctest::parked_calls(), 0);
  pollfd p{pair[1], POLLIN, 0};
  // The answer was read to its last byte above, so anything readable now would have come from one
  // of the later messages.
  EXPECT_EQ(poll(&p, 1, 20), 0);
  // Cleared before the close, so that the global does not keep a descriptor number that the system
  // may give out again.
  currentfd = -1;
  close(pair[0]);
  close(pair[1]);
}

}  // namespace
