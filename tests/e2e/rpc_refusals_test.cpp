// What the RPC port does with input that is not a plain BIN-RPC request, and
// with requests that arrive in pieces or short.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/e2e/rpc_daemon_fixture.h"
#include "tests/harness/binrpc_wire.h"

namespace rpc_e2e {
namespace {

using qovtest::encode_request;
using qovtest::v_str;

// Sends HTTP text and odd BIN-RPC frames over a raw client and checks three things: the exact
// reply, whether the connection ends, and the line left in the log. HTTP input ends in a closed
// connection, after a fixed answer, a bare text or nothing. A complete binary frame leaves the
// connection open, even if it came in pieces or had a type that is not carried out. A body shorter
// than its header claims is processed as it stands, and then the connection is closed.
std::string xmlrpc_post(const std::string& body) {
  return "POST /RPC2 HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string xml_call(const char* method) {
  return std::string("<?xml version=\"1.0\"?><methodCall><methodName>") + method +
         "</methodName><params></params></methodCall>";
}

TEST_F(RpcDaemon, XmlRpcPostGetsTheFixedEmptyAnswerAndTheConnectionIsClosed) {
  struct Case {
    const char* method;
    std::string want;
  };
  // Content-length counts the XML alone. The two bodies differ only in the 28 characters of the
  // empty array element, hence 130 and 102.
  const Case cases[] = {
      {"listDevices",
       "HTTP/1.1 200 OK\r\nServer: QovD 2.13.1\r\nContent-Type: text/xml\r\nContent-length: 130\r\n\r\n"
       "<?xml version=\"1.0\" ?><methodResponse><params><param><value><array><data></data></array></value>"
       "</param></params></methodResponse>"},
      {"init",
       "HTTP/1.1 200 OK\r\nServer: QovD 2.13.1\r\nContent-Type: text/xml\r\nContent-length: 102\r\n\r\n"
       "<?xml version=\"1.0\" ?><methodResponse><params><param><value></value></param></params>"
       "</methodResponse>"},
  };
  for (const auto& k : cases) {
    qovtest::RawRpcClient c;
    connect(c);
    ASSERT_TRUE(c.send(xmlrpc_post(xml_call(k.method))));
    // read_until_close ends only when the daemon closes its side.
    EXPECT_EQ(c.read_until_close(3000), k.want) << k.method;
    EXPECT_TRUE(qovtest::peer_closed(c.fd(), 100)) << k.method;
    EXPECT_TRUE(logged(std::string("process_rpc_request(127.0.0.1) - illegal XMLRPC(") + k.method + ") request"));
  }
}

TEST_F(RpcDaemon, XmlRpcPostInPiecesIsAnsweredOnceItsBodyIsThere) {
  const std::string request = xmlrpc_post(xml_call("system.listMethods"));
  qovtest::RawRpcClient c;
  connect(c);
  size_t sent = 0;
  // The cuts are end offsets and must ascend, as each piece runs from the previous cut to this
  // one. They fall inside the word POST, inside the request line, inside the headers and inside
  // the closing methodCall tag.
  for (size_t cut : {size_t(3), size_t(12), size_t(40), request.size() - 10, request.size()}) {
    ASSERT_TRUE(c.send(request.substr(sent, cut - sent)));
    sent = cut;
    // The pause lets the daemon read a piece before the next is sent; without it TCP could join
    // them into one.
    usleep(30000);
  }
  const std::string got = c.read_until_close(3000);
  // rfind with position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(got.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << got;
  EXPECT_NE(got.find("<param><value></value></param>"), std::string::npos) << got;
}

TEST_F(RpcDaemon, XmlRpcPostThatIsNoCallIsClosedWithoutAnswer) {
  // The second body opens like XML but holds no methodCall, so the opening alone does not earn an
  // answer.
  for (const std::string& body : {std::string("<html>hello</html>"), std::string("<?xml ?><nothing/>")}) {
    qovtest::RawRpcClient c;
    connect(c);
    ASSERT_TRUE(c.send(xmlrpc_post(body)));
    EXPECT_EQ(c.read_until_close(3000), "") << body;
  }
}

TEST_F(RpcDaemon, PlainHttpGetIsToldOffAndClosed) {
  qovtest::RawRpcClient c;
  connect(c);
  ASSERT_TRUE(c.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  // The reply is bare text, with neither an HTTP status line nor a BIN-RPC header.
  EXPECT_EQ(c.read_until_close(3000), "only accepting BINRPC requests!");
  EXPECT_TRUE(logged("process_rpc_request(127.0.0.1) - not a BINRPC request!"));
}

TEST_F(RpcDaemon, HeaderAndBodyInSeveralSegmentsAreOneRequest) {
  const Bytes request = encode_request("system.methodHelp", {v_str("ping")});
  qovtest::RawRpcClient c;
  connect(c);
  size_t sent = 0;
  // The header is 8 bytes: these cuts split the marker, split the length word, end exactly at the
  // header, and stop three characters into the method name.
  for (size_t cut : {size_t(2), size_t(5), size_t(8), size_t(15), request.size()}) {
    ASSERT_TRUE(c.send(request.substr(sent, cut - sent)));
    sent = cut;
    usleep(100000);
  }
  // With an empty request exchange sends nothing and only reads the answer to the pieces above.
  EXPECT_EQ(hx(exchange(c, Bytes(), 16)), hx(fx(EMPTY_STRING)));
  // The connection goes on serving.
  EXPECT_EQ(hx(exchange(c, encode_request("ping", {}), 21)), hx(fx(PING_TRUE)));
}

TEST_F(RpcDaemon, ReplayTypeFromASocketIsNotCarriedOut) {
  qovtest::RawRpcClient c;
  connect(c);
  // An event multicall typed as the daemon's own replay.
  Bytes replay = qovtest::encode_event_multicall({{"ccu", "BidCos-RF.ABC0000001:1", "STATE", qovtest::v_bool(true)}});
  // Byte 3 of the header is the message type: 00 in a request, 01 in an answer, FF in a fault.
  replay[3] = static_cast<char>(qovtest::MSG_REPLAY);
  // Typed as a request, the same message is answered.
  Bytes request = replay;
  request[3] = static_cast<char>(qovtest::MSG_REQUEST);
  // Silence can only be shown by waiting, here 500 ms for a single byte. The next exchange on the
  // same connection shows that it is still served.
  EXPECT_TRUE(exchange(c, replay, 1, 500).empty());
  EXPECT_EQ(hx(exchange(c, request, 16)), hx(fx(EMPTY_STRING)));
  EXPECT_TRUE(logged("btype:14 Fault!"));
}

TEST_F(RpcDaemon, ShortBodyIsProcessedWithWhatArrivedAndTheConnectionClosed) {
  // "ping" without parameters is 12 body bytes; the header claims 20.
  const Bytes request = fx("42696E00 00000014 00000004 'ping' 00000000");
  qovtest::RawRpcClient c;
  connect(c);
  ASSERT_TRUE(c.send(request));
  // Ends only the sending direction: the daemon sees the end of input at once, and the answer can
  // still be read.
  c.shutdown_send();
  EXPECT_EQ(hx(c.read_until_close(3000)), hx(fx(PING_TRUE)));
  EXPECT_TRUE(logged("process_rpc_request(127.0.0.1) (12,20) bytes"));
}

TEST_F(RpcDaemon, BodyThatStopsComingIsEndedAfterTwoSeconds) {
  const Bytes request = fx("42696E00 00000014 00000004 'ping' 00000000");
  qovtest::RawRpcClient c;
  connect(c);
  // Sending is not shut down here, so the daemon sees silence and not an end of input.
  ASSERT_TRUE(c.send(request));
  const long long start = qovtest::now_ms();
  // Processed as arrived once the time is up, then closed.
  EXPECT_EQ(hx(c.read_until_close(4000)), hx(fx(PING_TRUE)));
  const long long took = qovtest::now_ms() - start;
  // The lower bound leaves 100 ms of slack below two seconds. The read above may take 4000 ms,
  // longer than the upper bound, so a late close fails on the time measured.
  EXPECT_GE(took, 1900);
  EXPECT_LT(took, 3000);
  EXPECT_TRUE(logged("process_rpc_request(127.0.0.1) - select(0) Connection timed out"));
  EXPECT_TRUE(logged("process_rpc_request(127.0.0.1) (12,20) bytes"));
}

}  // namespace
}  // namespace rpc_e2e
