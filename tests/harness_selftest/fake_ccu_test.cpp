// The stand-in controller and the raw client, against each other on loopback.
#include "tests/harness/fake_ccu.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/harness/raw_rpc_client.h"

using namespace qovtest;

namespace {

class FakeCcuTest : public ::testing::Test {
 protected:
  // gtest builds a new fixture object for each test, so calls, subscriptions and faults do not
  // carry over. A failed ASSERT here also keeps the test body from running.
  void SetUp() override { ASSERT_TRUE(ccu.start()); }
  FakeCcu ccu;
};

// A whole answer frame: "Bin" and the byte 01, then the body length. The length 8 counts the two
// 4-byte words behind it, not the 8 bytes of the header.
const char* empty_string_answer = "42696E01 00000008 00000003 00000000";

TEST_F(FakeCcuTest, InterfaceProcessAnswersInitAndTracksTheSubscription) {
  RawRpcClient c;
  ASSERT_TRUE(c.connect(ccu.port(CcuProcess::Wired))) << c.error();
  // Sent with send() and read with read_message() instead of call(), because the raw bytes of the
  // answer are compared below.
  ASSERT_TRUE(c.send(encode_request("init", {v_str("xmlrpc_bin://127.0.0.1:8701"), v_str("wqov")})));
  auto answer = c.read_message();
  ASSERT_TRUE(answer) << c.error();
  EXPECT_EQ(to_hex(*answer), to_hex(from_hex(empty_string_answer)));

  // Subscriptions are kept per process: an init on the Wired port must leave Rf without one.
  auto sub = ccu.subscription(CcuProcess::Wired);
  ASSERT_TRUE(sub);
  EXPECT_EQ(sub->url, "xmlrpc_bin://127.0.0.1:8701");
  EXPECT_EQ(sub->id, "wqov");
  EXPECT_FALSE(ccu.subscription(CcuProcess::Rf));

  // Same connection, init with an empty id: unsubscribed.
  auto m = c.call(encode_request("init", {v_str("xmlrpc_bin://127.0.0.1:8701"), v_str("")}));
  ASSERT_TRUE(m) << c.error();
  EXPECT_FALSE(ccu.subscription(CcuProcess::Wired));
  // Unsubscribing drops the subscription but not the history: both inits stay recorded, oldest
  // first.
  auto inits = ccu.calls(CcuProcess::Wired, "init");
  ASSERT_EQ(inits.size(), 2u);
  EXPECT_EQ(inits[1].params, (std::vector<Value>{v_str("xmlrpc_bin://127.0.0.1:8701"), v_str("")}));
}

TEST_F(FakeCcuTest, LogicLayerAnswersListDevicesAndTheDeviceCalls) {
  auto empty = rpc_exchange(ccu.port(CcuProcess::Logic), encode_request("listDevices", {v_str("standin")}));
  ASSERT_TRUE(empty);
  // Without a configured device list the answer is an empty array, not a fault.
  EXPECT_EQ(empty->result, v_array({}));

  Value dev = v_struct({{"ADDRESS", v_str("QOV2801001")}, {"FIRMWARE", v_str("1.6")}});
  ccu.set_device_list({dev});
  auto one = rpc_exchange(ccu.port(CcuProcess::Logic), encode_request("listDevices", {v_str("standin")}));
  ASSERT_TRUE(one);
  EXPECT_EQ(one->result, v_array({dev}));

  // Each method has to be answered and recorded under its own name. The count of 1 holds because
  // calls() filters by method, so the listDevices calls above do not add to it.
  for (const char* method : {"newDevices", "deleteDevices", "updateDevice", "replaceDevice"}) {
    SCOPED_TRACE(method);
    Bytes raw = encode_request(method, {v_str("standin"), v_array({v_str("QOV2801001")})});
    auto m = rpc_exchange(ccu.port(CcuProcess::Logic), raw);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->result, v_str(""));
    EXPECT_EQ(ccu.calls(CcuProcess::Logic, method).size(), 1u);
  }
}

TEST_F(FakeCcuTest, ConfiguredFaultAndSilenceReplaceTheAnswer) {
  // Faults are set per method name. A fault is still a decoded answer, so the exchange itself
  // succeeds and only is_fault() tells the difference.
  ccu.set_fault("deleteDevices", -1, "refused");
  auto m = rpc_exchange(ccu.port(CcuProcess::Logic), encode_request("deleteDevices", {v_str("x")}));
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->is_fault());
  EXPECT_EQ(m->fault_code(), -1);
  EXPECT_EQ(m->fault_string(), "refused");

  ccu.set_answer_bytes("updateDevice", "");
  RawRpcClient c;
  ASSERT_TRUE(c.connect(ccu.port(CcuProcess::Logic)));
  ASSERT_TRUE(c.send(encode_request("updateDevice", {v_str("x"), v_str("QOV2801001"), v_int(0)})));
  // No message may arrive within 200 ms, yet the call must be on record: withholding the answer
  // does not mean the request went unseen.
  EXPECT_FALSE(c.read_message(200));
  EXPECT_TRUE(ccu.wait_calls(CcuProcess::Logic, "updateDevice", 1));
}

TEST_F(FakeCcuTest, RecordsEventMulticallsAsTuples) {
  // The four events carry a bool, a double, an int and a string, and addresses with and without a
  // channel, so the comparison below covers each of these on the wire.
  std::vector<Event> sent = {
      {"standin", "QOV2801001:1", "STATE", v_bool(true)},
      {"standin", "QOV2801001:2", "TEMPERATURE", v_double(21.5)},
      {"standin", "QOV2801001", "UNREACH", v_int(0)},
      {"standin", "CENTRAL", "PONG", v_str("standin")},
  };
  RawRpcClient c;
  ASSERT_TRUE(c.connect(ccu.port(CcuProcess::Logic)));
  auto m = c.call(encode_event_multicall(sent));
  ASSERT_TRUE(m) << c.error();
  // The multicall answer holds one result per packed event, here four.
  EXPECT_EQ(m->result.items.size(), sent.size());
  ASSERT_TRUE(ccu.wait_events(sent.size()));
  auto got = ccu.events();
  // Fatal on a mismatch, since the loop below indexes got by the positions in sent.
  ASSERT_EQ(got.size(), sent.size());
  for (size_t n = 0; n < sent.size(); n++) {
    EXPECT_EQ(got[n].process, CcuProcess::Logic);
    EXPECT_EQ(got[n].event, sent[n]);
  }
}

TEST_F(FakeCcuTest, FramesSplitAndJoinedAcrossWritesAreAllSeen) {
  // Two messages in one write, then one message dribbled in pieces, then
  // the end of the stream (a half close: a full close with the answers
  // unread would reset the connection and drop what is not yet read).
  Bytes a = encode_event_multicall({{"i", "QOV2801001:1", "STATE", v_bool(true)}});
  Bytes b = encode_event_multicall({{"i", "QOV2801001:1", "STATE", v_bool(false)}});
  Bytes d = encode_event_multicall({{"i", "QOV2801001:2", "LEVEL", v_double(0.5)}});
  RawRpcClient c;
  ASSERT_TRUE(c.connect(ccu.port(CcuProcess::Rf)));
  ASSERT_TRUE(c.send(a + b));
  // Five bytes are "Bin", the type byte and the first of the four length bytes, so the cut falls
  // inside the header.
  ASSERT_TRUE(c.send(d.substr(0, 5)));
  usleep(20000);
  ASSERT_TRUE(c.send(d.substr(5)));
  c.shutdown_send();
  c.read_until_close(2000);
  ASSERT_TRUE(ccu.wait_events(3));
  auto got = ccu.events();
  // The values true, false, 0.5 also prove that the events were recorded in sending order.
  EXPECT_EQ(got[0].event.value, v_bool(true));
  EXPECT_EQ(got[1].event.value, v_bool(false));
  EXPECT_EQ(got[2].event.value, v_double(0.5));
  EXPECT_EQ(got[2].process, CcuProcess::Rf);
  // Neither the split frame nor the half close may count as a protocol error.
  EXPECT_TRUE(ccu.errors().empty());
}

TEST_F(FakeCcuTest, GarbageIsRecordedAndTheConnectionClosed) {
  RawRpcClient c;
  ASSERT_TRUE(c.connect(ccu.port(CcuProcess::System)));
  ASSERT_TRUE(c.send("POST / HTTP/1.1\r\n\r\n"));
  EXPECT_EQ(c.read_until_close(2000), "");
  ASSERT_TRUE(c.connect(ccu.port(CcuProcess::System)));
  // The frame itself is complete: 4 body bytes are announced and 4 arrive. They hold only the name
  // length 9, with no name behind it, so it is the decoding that fails.
  ASSERT_TRUE(c.send(from_hex("42696E00 00000004 00000009")));  // method name beyond the body
  EXPECT_FALSE(c.read_message(200));
  auto errors = ccu.errors();
  ASSERT_EQ(errors.size(), 2u);
  // rfind with position 0 is a "starts with" test: the error has to begin with the name of the
  // process whose port got the bytes.
  EXPECT_EQ(errors[0].rfind("System: not a BIN-RPC message", 0), 0u) << errors[0];
  EXPECT_NE(errors[1].find("beyond end"), std::string::npos) << errors[1];
  EXPECT_TRUE(ccu.calls().empty());
}

TEST_F(FakeCcuTest, CallsIntoADaemonAndSendsEventsToItsSubscribedUrl) {
  // A second stand-in plays the daemon's RPC port.
  FakeCcu daemon;
  ASSERT_TRUE(daemon.start());
  uint16_t daemon_port = daemon.port(CcuProcess::Logic);

  auto answer = ccu.init_daemon(daemon_port, CcuProcess::Logic, "standin");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->result, v_str(""));
  auto inits = daemon.calls(CcuProcess::Logic, "init");
  ASSERT_EQ(inits.size(), 1u);
  EXPECT_EQ(inits[0].params, (std::vector<Value>{v_str(ccu.url(CcuProcess::Logic)), v_str("standin")}));

  // Not subscribed yet: nothing to send to.
  EXPECT_FALSE(ccu.send_events_to_daemon(CcuProcess::System, {{"", "System:1", "U_SOURCE_FAIL", v_bool(true)}}));
  // The other direction: the test speaks for the daemon and subscribes the daemon's URL at the
  // System process under the id "sqov".
  ASSERT_TRUE(rpc_exchange(ccu.port(CcuProcess::System),
                           encode_request("init", {v_str("xmlrpc_bin://127.0.0.1:" + std::to_string(daemon_port)),
                                                   v_str("sqov")})));
  EXPECT_TRUE(ccu.send_events_to_daemon(CcuProcess::System, {{"", "System:1", "U_SOURCE_FAIL", v_bool(true)}}));
  ASSERT_TRUE(daemon.wait_events(1));
  // The event arrives with the subscription's id "sqov", not with the id field it was passed with.
  EXPECT_EQ(daemon.events()[0].event, (Event{"sqov", "System:1", "U_SOURCE_FAIL", v_bool(true)}));
}

TEST_F(FakeCcuTest, CallbacksSeeCallsAndEvents) {
  FakeCcu other;
  std::vector<std::string> seen;
  std::mutex mu;
  // The test thread is blocked in rpc_exchange while the callbacks run on another thread, hence
  // the lock around seen.
  other.set_on_call([&](const RecordedCall& c) {
    std::lock_guard<std::mutex> l(mu);
    seen.push_back("call " + c.method);
  });
  other.set_on_event([&](const RecordedEvent& e) {
    std::lock_guard<std::mutex> l(mu);
    seen.push_back("event " + e.event.address);
  });
  ASSERT_TRUE(other.start());
  ASSERT_TRUE(rpc_exchange(other.port(CcuProcess::Logic), encode_event_multicall({{"i", "A:1", "X", v_int(1)}})));
  other.stop();
  // The call is reported before the events unpacked from it.
  EXPECT_EQ(seen, (std::vector<std::string>{"call system.multicall", "event A:1"}));
}

TEST(FakeCcuScript, ScriptHandlerGetsTheWholeRequest) {
  FakeCcu ccu;
  std::string got;
  ccu.set_script_handler([&](const std::string& request) {
    got = request;
    // Content-Length 24 is the exact size of the XML body; it has to change with the text.
    return std::string("HTTP/1.1 200 OK\r\nContent-Length: 24\r\n\r\n<xml><id>DONE</id></xml>");
  });
  ASSERT_TRUE(ccu.start());
  ASSERT_NE(ccu.script_port(), 0);
  std::string script = "Write(1);";
  // The header announces the 9 bytes of the script, but the script is not part of this string.
  std::string request = "POST /tclrega.exe HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                        "Connection: close\r\nHost: 127.0.0.1:" + std::to_string(ccu.script_port()) +
                        "\r\nContent-Length: " + std::to_string(script.size()) + "\r\n\r\n";
  RawRpcClient c;
  ASSERT_TRUE(c.connect(ccu.script_port()));
  ASSERT_TRUE(c.send(request));
  usleep(20000);
  ASSERT_TRUE(c.send(script));  // the body arrives later: the handler still gets it
  Bytes reply = c.read_until_close(2000);
  EXPECT_NE(reply.find("<id>DONE</id>"), std::string::npos);
  // Stopped before got is read, since the handler writes it without a lock.
  ccu.stop();
  EXPECT_EQ(got, request + script);
}

TEST(FakeCcuFiles, InterfaceListAndRegaConf) {
  // Port 0 lets the system choose free ports, so the expected texts below are built from url() and
  // port().
  FakeCcu ccu({.wired_port = 0, .rf_port = 0, .system_port = 0, .logic_port = 0, .script_port = 0});
  ccu.set_script_handler([](const std::string&) { return std::string(); });
  ASSERT_TRUE(ccu.start());
  // The process id keeps test runs going on at the same time out of each other's directory.
  auto root = std::filesystem::temp_directory_path() / ("qov_fakeccu_" + std::to_string(getpid()));
  ASSERT_TRUE(ccu.write_interfaces_list(root.string(), {{"VirtualDevices", "xmlrpc://127.0.0.1:39292/groups", "VD"}}));
  ASSERT_TRUE(ccu.write_rega_conf(root.string()));

  // A file that cannot be opened yields an empty string, so the comparison fails and shows the
  // expected text.
  auto slurp = [](const std::filesystem::path& p) {
    std::ifstream f(p);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  };
  auto entry = [&](CcuProcess p) {
    return std::string("\t<ipc>\n\t\t<name>") + process_name(p) + "</name>\n\t\t<url>" + ccu.url(p) +
           "</url>\n\t\t<info>" + process_name(p) + "</info>\n\t</ipc>\n";
  };
  // The whole text is compared, so order and white space count: Wired, Rf, System, then the extra
  // entry. The Logic process is not listed here; its port goes into rega.conf.
  EXPECT_EQ(slurp(root / "usr/local/etc/config/InterfacesList.xml"),
            "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<interfaces v=\"1.0\">\n" + entry(CcuProcess::Wired) +
                entry(CcuProcess::Rf) + entry(CcuProcess::System) +
                "\t<ipc>\n\t\t<name>VirtualDevices</name>\n\t\t<url>xmlrpc://127.0.0.1:39292/groups</url>\n"
                "\t\t<info>VD</info>\n\t</ipc>\n</interfaces>\n");
  EXPECT_EQ(slurp(root / "etc/rega.conf"), "HttpListenerPort=" + std::to_string(ccu.script_port()) +
                                               "\nXmlRpcServerPort=" +
                                               std::to_string(ccu.port(CcuProcess::Logic)) + "\n");
  std::filesystem::remove_all(root);
}

TEST(FakeCcuFiles, UrlHostPort) {
  EXPECT_EQ(url_host_port("xmlrpc_bin://127.0.0.1:2001"), std::make_pair(std::string("127.0.0.1"), uint16_t{2001}));
  // A path behind the port is accepted and left out of the result.
  EXPECT_EQ(url_host_port("xmlrpc://127.0.0.1:39292/groups"),
            std::make_pair(std::string("127.0.0.1"), uint16_t{39292}));
  EXPECT_FALSE(url_host_port("xmlrpc_bin://127.0.0.1"));
  EXPECT_FALSE(url_host_port("127.0.0.1:2001"));
  // 99999 is above 65535, the largest port. Cut down to 16 bits it would pass as 34463, so it has
  // to be refused instead.
  EXPECT_FALSE(url_host_port("xmlrpc_bin://h:99999"));
}

TEST(RawRpcClient, DeadlinesAndRefusals) {
  // A listener that never answers: the read gives up at its deadline.
  uint16_t port = 0;
  // The chosen port comes back through the reference. The kernel completes connections to a
  // listening socket by itself, so the connect below succeeds although nobody accepts.
  int fd = listen_loopback(port);
  ASSERT_GE(fd, 0);
  RawRpcClient c;
  ASSERT_TRUE(c.connect(port)) << c.error();
  long long t0 = now_ms();
  EXPECT_FALSE(c.read_message(150));
  // The lower bound leaves 10 ms of slack under the 150 ms deadline; the upper one leaves room for
  // a slow machine.
  EXPECT_GE(now_ms() - t0, 140);
  EXPECT_LT(now_ms() - t0, 1500);
  EXPECT_NE(c.error().find("no complete header"), std::string::npos) << c.error();
  c.close();
  // This is the POSIX close of the listener, not the client's close(); it frees the port for the
  // refusal below.
  close(fd);
  // Nobody listens there now: refused at once.
  EXPECT_FALSE(c.connect(port, 500));
  EXPECT_NE(c.error().find("connect"), std::string::npos);
  std::string why;
  EXPECT_FALSE(rpc_exchange(port, encode_request("init", {}), 500, &why));
  EXPECT_FALSE(why.empty());
}

TEST(FakeCcuLifecycle, StopsWithOpenConnections) {
  FakeCcu ccu;
  ASSERT_TRUE(ccu.start());
  RawRpcClient c;
  ASSERT_TRUE(c.connect(ccu.port(CcuProcess::Logic)));
  ASSERT_TRUE(c.send(from_hex("42696E00")));  // half a header, then silence
  ccu.stop();
  EXPECT_EQ(c.read_until_close(2000), "");
  // A busy port is reported, not hidden.
  FakeCcu other;
  ASSERT_TRUE(other.start());
  // Asks for a port that other still holds: start() has to fail instead of moving to another port.
  FakeCcu clash({.wired_port = other.port(CcuProcess::Wired)});
  EXPECT_FALSE(clash.start());
}

}  // namespace
