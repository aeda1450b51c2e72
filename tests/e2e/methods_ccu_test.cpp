// The RPC methods that involve the controller, through the running daemon and
// the stand-in controller: receivers registered with init and their file,
// events with the identifier rules, deleteDevice and replaceDevice with their
// follow-ups, and the store that a stop writes and a restart reads.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/e2e/methods_fixture.h"
#include "tests/harness/fake_ccu.h"

namespace methods_e2e {
namespace {

using qovtest::CcuProcess;
using qovtest::Event;
using qovtest::FakeCcu;

class MethodsWithCcu : public MethodsDaemon {
 protected:
  void SetUp() override { ASSERT_TRUE(ccu_.start()); }

  // The logic layer is the stand-in's; its script engine is not there.
  std::vector<std::string> ccu_ini(const std::vector<std::string>& more = {}) const {
    std::vector<std::string> out = {"HM-HOST=127.0.0.1",
                                    "HM-REGA-PORT=" + std::to_string(ccu_.port(CcuProcess::Logic)),
                                    "HM-SCRIPT-PORT=" + std::to_string(qovtest::free_port())};
    out.insert(out.end(), more.begin(), more.end());
    return out;
  }
  std::string handlers() const { return qovtest::read_file(env_.sys("/var/QOVD.handlers")); }
  // One line of the receiver file: url, tab, id, line end. Tab and line end are therefore the
  // characters that neither url nor id may hold.
  std::string line(CcuProcess p, const std::string& id) const { return ccu_.url(p) + "\t" + id + "\n"; }

  // The events one process received for a datapoint.
  std::vector<Event> events_of(CcuProcess p, const std::string& datapoint) const {
    std::vector<Event> out;
    for (const auto& r : ccu_.events())
      if (r.process == p && r.event.datapoint == datapoint) out.push_back(r.event);
    return out;
  }
  // Tests assert this before they take element 0 of events_of, which would be out of bounds while
  // nothing has arrived.
  bool wait_event(CcuProcess p, const std::string& datapoint, int timeout_ms = 4000) const {
    return qovtest::wait_until([&] { return !events_of(p, datapoint).empty(); }, timeout_ms);
  }

  FakeCcu ccu_;
};

// The complete response expected from calls that have no result to give. Refused and denied calls
// get it too, so a test that matches it still has to look elsewhere for what the daemon did.
const Bytes EMPTY = rpc_e2e::fx(rpc_e2e::EMPTY_STRING);

TEST_F(MethodsWithCcu, InitRecordsReceiversInTheirFileAndTheFileIsReadBackAtStart) {
  start({"28 05001 HM-RC-P1"}, ccu_ini());
  ASSERT_TRUE(ccu_.init_daemon(env_.rpc_port(), CcuProcess::Logic, "logic-id"));
  ASSERT_TRUE(ccu_.init_daemon(env_.rpc_port(), CcuProcess::Rf, "rf-id"));
  // Comparing the whole file checks the order of registration too, and that no further line was
  // written.
  EXPECT_EQ(handlers(), line(CcuProcess::Logic, "logic-id") + line(CcuProcess::Rf, "rf-id"));
  EXPECT_TRUE(logged("RPC-server from HM-CCU (logic-id) registered!"));

  // Control characters would break the file's lines: refused, answered all the same.
  struct Refused {
    std::string url, id;
  };
  const std::vector<Refused> refused = {
      {ccu_.url(CcuProcess::Wired) + "\n", "wired-id"},
      {ccu_.url(CcuProcess::Wired), "wired\tid"},
      {ccu_.url(CcuProcess::Wired), "wired\nid"},
      {"http://127.0.0.1:2001", "xml-id"},  // not a BIN-RPC url
  };
  for (const Refused& k : refused) {
    EXPECT_EQ(hx(raw("init", {v_str(k.url), v_str(k.id)})), hx(EMPTY));
  }
  EXPECT_EQ(handlers(), line(CcuProcess::Logic, "logic-id") + line(CcuProcess::Rf, "rf-id"));
  EXPECT_TRUE(logged("init(http://127.0.0.1:2001) 'xml-id' not supported"));

  // The same url with an empty id removes the receiver.
  ASSERT_TRUE(ccu_.init_daemon(env_.rpc_port(), CcuProcess::Rf, ""));
  EXPECT_EQ(handlers(), line(CcuProcess::Logic, "logic-id"));

  // After a restart the receiver from the file gets the events.
  stop();
  // No init is sent after this, so the daemon can know the receiver only from the file.
  restart();
  EXPECT_EQ(handlers(), line(CcuProcess::Logic, "logic-id"));
  EXPECT_EQ(hx(raw("ping", {v_str("caller-7")})), hx(rpc_e2e::fx(rpc_e2e::PING_TRUE)));
  ASSERT_TRUE(wait_event(CcuProcess::Logic, "PONG"));
  EXPECT_EQ(events_of(CcuProcess::Logic, "PONG")[0], (Event{"logic-id", "CENTRAL", "PONG", v_str("caller-7")}));
  // Checked after the Logic event has arrived, when the daemon is known to have sent out the
  // answer to the ping.
  EXPECT_TRUE(events_of(CcuProcess::Rf, "PONG").empty()) << "removed before the restart";
}

TEST_F(MethodsWithCcu, ValueChangesReachEveryReceiverWithTheIdentifierRules) {
  start({"28 05001 HM-RC-P1"}, ccu_ini({"RPC-IDENTIFIER=QovD-ID"}));
  ASSERT_TRUE(ccu_.init_daemon(env_.rpc_port(), CcuProcess::Logic, "logic-id"));
  ASSERT_TRUE(ccu_.init_daemon(env_.rpc_port(), CcuProcess::Rf, "rf-id"));

  // setValue answers the event at once.
  EXPECT_EQ(hx(raw("setValue", {v_str("QOV2805001:1"), v_str("INSTALL_TEST"), v_bool(true)})), hx(EMPTY));
  ASSERT_TRUE(wait_event(CcuProcess::Logic, "INSTALL_TEST"));
  ASSERT_TRUE(wait_event(CcuProcess::Rf, "INSTALL_TEST"));
  EXPECT_EQ(events_of(CcuProcess::Logic, "INSTALL_TEST")[0],
            (Event{"logic-id", "QOV2805001:1", "INSTALL_TEST", v_bool(true)}));
  // RPC-IDENTIFIER takes the place of the id this receiver registered with: "rf-id" becomes
  // "QovD-ID". The logic layer keeps its own "logic-id".
  EXPECT_EQ(events_of(CcuProcess::Rf, "INSTALL_TEST")[0],
            (Event{"QovD-ID", "QOV2805001:1", "INSTALL_TEST", v_bool(true)}));

  // The answer to a ping goes the same way.
  EXPECT_EQ(hx(raw("ping", {v_str("caller-7")})), hx(rpc_e2e::fx(rpc_e2e::PING_TRUE)));
  ASSERT_TRUE(wait_event(CcuProcess::Logic, "PONG"));
  ASSERT_TRUE(wait_event(CcuProcess::Rf, "PONG"));
  EXPECT_EQ(events_of(CcuProcess::Logic, "PONG")[0], (Event{"logic-id", "CENTRAL", "PONG", v_str("caller-7")}));
  EXPECT_EQ(events_of(CcuProcess::Rf, "PONG")[0], (Event{"QovD-ID", "CENTRAL", "PONG", v_str("caller-7")}));
  // Delivered as event multicalls.
  EXPECT_FALSE(ccu_.calls(CcuProcess::Rf, "system.multicall").empty());
  EXPECT_TRUE(ccu_.calls(CcuProcess::Rf, "event").empty());
}

TEST_F(MethodsWithCcu, WithoutRpcIdentifierEveryReceiverGetsItsOwnId) {
  start({"28 05001 HM-RC-P1"}, ccu_ini());
  ASSERT_TRUE(ccu_.init_daemon(env_.rpc_port(), CcuProcess::Logic, "logic-id"));
  ASSERT_TRUE(ccu_.init_daemon(env_.rpc_port(), CcuProcess::Rf, "rf-id"));
  EXPECT_EQ(hx(raw("setValue", {v_str("QOV2805001:1"), v_str("INSTALL_TEST"), v_bool(true)})), hx(EMPTY));
  ASSERT_TRUE(wait_event(CcuProcess::Rf, "INSTALL_TEST"));
  ASSERT_TRUE(wait_event(CcuProcess::Logic, "INSTALL_TEST"));
  EXPECT_EQ(events_of(CcuProcess::Rf, "INSTALL_TEST")[0].interface_id, "rf-id");
  EXPECT_EQ(events_of(CcuProcess::Logic, "INSTALL_TEST")[0].interface_id, "logic-id");
}

TEST_F(MethodsWithCcu, DeleteDeviceAsksTheLogicLayerAndTheAnswerDeletes) {
  start({"28 00001 HM-RC-19", "28 05001 HM-RC-P1"}, ccu_ini({"ACCESS-RPC=127.0.0.*"}));
  EXPECT_EQ(hx(raw("deleteDevice", {v_str("QOV2805001"), v_int(0)})), hx(EMPTY));
  // The answer to the caller comes first; the device goes only once the logic layer has replied,
  // hence the two waits. The list sent names the device and each of its channels, here :0 and :1.
  ASSERT_TRUE(ccu_.wait_calls(CcuProcess::Logic, "deleteDevices", 1));
  const auto asked = ccu_.calls(CcuProcess::Logic, "deleteDevices")[0];
  EXPECT_EQ(asked.params, (std::vector<Value>{
                             v_str(""), v_array({v_str("QOV2805001"), v_str("QOV2805001:0"), v_str("QOV2805001:1")})}));
  EXPECT_TRUE(qovtest::wait_until(
      [&] { return raw("getDeviceDescription", {v_str("QOV2805001")}) == fault(-2, "Unknown instance"); }, 3000));

  // From another host without REMOTE-PARAMS nothing is asked.
  const int fd = qovtest::connect_tcp_from("127.0.0.2", env_.rpc_port());
  // Not every system lets a socket use 127.0.0.2. The checks above have already run by then.
  if (fd < 0) {
    GTEST_SKIP() << "127.0.0.2 not usable here";
  }
  ASSERT_TRUE(qovtest::write_all(fd, qovtest::encode_request("deleteDevice", {v_str("QOV2800001"), v_int(0)})));
  Bytes got;
  // Reads exactly as many bytes as the expected answer has, for at most three seconds.
  qovtest::read_exact(fd, got, EMPTY.size(), qovtest::now_ms() + 3000);
  close(fd);
  EXPECT_EQ(hx(got), hx(EMPTY));
  EXPECT_TRUE(logged("REMOTE-PARAMS denied deleteDevice from 127.0.0.2"));
  // A call that must not come cannot be waited for, so a wrongly sent one gets 300 ms to arrive.
  // The count of 1 is the call from the first half of the test.
  usleep(300 * 1000);
  EXPECT_EQ(ccu_.calls(CcuProcess::Logic, "deleteDevices").size(), 1u);
  EXPECT_FALSE(call("getDeviceDescription", {v_str("QOV2800001")}).is_fault()) << "still there";
}

TEST_F(MethodsWithCcu, ReplaceDeviceAsksTheLogicLayerAndTheOldDeviceGoes) {
  start({"28 00001 HM-RC-19", "28 00002 HM-RC-19"}, ccu_ini());
  // A new address that names no device: answered, nothing asked.
  EXPECT_EQ(hx(raw("replaceDevice", {v_str("QOV2800001"), v_str("QOV2800009")})), hx(EMPTY));
  EXPECT_TRUE(logged("replaceDevice(QOV2800001,QOV2800009)"));

  EXPECT_EQ(hx(raw("replaceDevice", {v_str("QOV2800001"), v_str("QOV2800002")})), hx(EMPTY));
  ASSERT_TRUE(ccu_.wait_calls(CcuProcess::Logic, "replaceDevice", 1));
  const auto calls = ccu_.calls(CcuProcess::Logic, "replaceDevice");
  // Exactly one call also shows that the earlier request, with the address of no device, was not
  // passed on.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].params, (std::vector<Value>{v_str(""), v_str("QOV2800001"), v_str("QOV2800002")}));
  EXPECT_TRUE(qovtest::wait_until(
      [&] { return raw("getDeviceDescription", {v_str("QOV2800001")}) == fault(-2, "Unknown instance"); }, 3000));
  // The replacement stays when the old device goes.
  EXPECT_EQ(call("getDeviceDescription", {v_str("QOV2800002")}).is_fault(), false);
}

// The header lines of a store text (lines 3 to the end mark that do not
// begin with a blank).
std::vector<std::string> headers_of(const std::string& store) {
  std::vector<std::string> out;
  size_t at = 0;
  // n counts lines from 0, so the first two are passed over. "0 0\n2.13.1 0\n28 00001 HM-RC-19\n
  // PARAM 1 2 x\nEOF\n" gives the single header "28 00001 HM-RC-19".
  for (int n = 0; at < store.size(); n++) {
    const size_t end = store.find('\n', at);
    const std::string l = store.substr(at, end - at);
    // A last line without a line end gives npos: substr then takes the rest of the text, and
    // setting at to the size ends the loop.
    at = end == std::string::npos ? store.size() : end + 1;
    if (n >= 2 && !l.empty() && l[0] != ' ' && l != "EOF") out.push_back(l);
  }
  return out;
}

TEST_F(MethodsWithCcu, StopWritesTheStoreAndARestartRecreatesEveryDevice) {
  // Written out of list order; the saved store is in list order.
  start({"91 00001 HM-RC-19", "28 05001 HM-RC-P1", "28 00001 HM-RC-19", "28 01001 HM-RC-19"});
  EXPECT_EQ(hx(raw("putParamset", {v_str("QOV9100001:1"), v_str("MASTER"),
                                   v_struct({{"P_MAILTO", v_str("someone@example.org")}})})),
            hx(EMPTY));
  // Kept as the reference for the restarted daemon, which has to give the same bytes.
  const Bytes devices = raw("listDevices", {});
  ASSERT_FALSE(devices.empty());
  // The store is read only after this, because the stop is what writes it.
  stop();

  const std::string path = env_.root() + "qovd.ps";
  const std::string store = qovtest::read_file(path);
  // The two leading lines have 4 and 9 characters with their line ends, 13 in all.
  EXPECT_EQ(store.substr(0, 13), "0 0\n2.13.1 0\n") << store;
  // With fewer than four characters the unsigned subtraction below would wrap and substr would
  // throw.
  ASSERT_GE(store.size(), 4u);
  EXPECT_EQ(store.substr(store.size() - 4), "EOF\n") << store;
  EXPECT_EQ(headers_of(store), (std::vector<std::string>{"28 00001 HM-RC-19", "28 01001 HM-RC-19",
                                                         "28 05001 HM-RC-P1", "91 00001 HM-RC-19"}))
      << store;
  // The line end in front ties the match to the start of a line, and the blank after it marks a
  // line that belongs to the header above.
  EXPECT_NE(store.find("\n PARAM 1 2 someone@example.org\n"), std::string::npos) << store;
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  restart();
  EXPECT_EQ(hx(raw("listDevices", {})), hx(devices));
  const Value master = call("getParamset", {v_str("QOV9100001:1"), v_str("MASTER")}).result;
  // A missing member gives a null pointer, which the next line would dereference.
  ASSERT_NE(master.member("P_MAILTO"), nullptr) << master;
  EXPECT_EQ(master.member("P_MAILTO")->s, "someone@example.org");
}

}  // namespace
}  // namespace methods_e2e
