// The KLF 200 family through the running daemon: a stand-in gateway on a
// pseudo-terminal (TTYADD port), a registered receiver that records the
// events, the log-in and start-up on the wire, the node list in the listing
// file and NODE's value list, a blind moved and followed, its settings kept
// across a restart, TTYINIT frames escaped on the wire, a refused password
// and its next try, GET_PARAMETER read while other clients are served, and
// a queued command kept across a reconnect.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "tests/e2e/methods_fixture.h"
#include "tests/harness/fake_ccu.h"
#include "tests/harness/fake_klf200.h"

namespace {

using methods_e2e::hx;
using methods_e2e::response;
using qovtest::CcuProcess;
using qovtest::FakeCcu;
using qovtest::v_double;
using qovtest::v_int;
using qovtest::v_str;
using qovtest::v_struct;

constexpr const char* PASSWORD = "Geheim#42!";

std::string bytes_of(std::initializer_list<int> b) {
  std::string out;
  for (int c : b) out += static_cast<char>(c);
  return out;
}

class KlfDaemon : public methods_e2e::MethodsDaemon {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ccu_.start());
    ASSERT_TRUE(gw_.ok());
    qovtest::klf_node door;
    door.id = 3;
    door.name = "Door";
    door.type = 0x0101;
    door.product_group = 14;
    door.serial[7] = 0x42;
    gw_.add_node(door);
    gw_.add_scene({1, "Evening", {{3, 0, 0xC800}}});
    gw_.link_as(env_.sys("/dev/ttyKLF"));
    gw_.start();
  }

  std::vector<std::string> ini(const std::vector<std::string>& extra) const {
    std::vector<std::string> lines = {"LOGLEVEL=2", "HM-HOST=127.0.0.1",
                                      "HM-REGA-PORT=" + std::to_string(ccu_.port(CcuProcess::Logic)),
                                      "HM-SCRIPT-PORT=" + std::to_string(qovtest::free_port()),
                                      "TTYADD=ttyKLF", "TTYPARAM=ttyKLF:115200",
                                      std::string("TTYASSIGN=ttyKLF:KLF200:") + PASSWORD};
    lines.insert(lines.end(), extra.begin(), extra.end());
    return lines;
  }
  void start_with(const std::vector<std::string>& store, const std::vector<std::string>& extra = {}) {
    start(store, ini(extra));
    ASSERT_TRUE(ccu_.init_daemon(env_.rpc_port(), CcuProcess::Logic, "logic-id")) << log().substr(0, 4000);
  }
  bool wait_event(const std::string& address, const std::string& datapoint, const std::string& value,
                  int timeout_ms = 6000) const {
    return qovtest::wait_until(
        [&] {
          for (const auto& r : ccu_.events())
            if (r.event.address == address && r.event.datapoint == datapoint &&
                qovtest::describe(r.event.value) == value)
              return true;
          return false;
        },
        timeout_ms);
  }
  void set(const std::string& address, const std::string& name, const qovtest::Value& v) {
    EXPECT_EQ(hx(raw("setValue", {v_str(address), v_str(name), v})), hx(response(v_str("")))) << name;
  }
  std::string listing() const { return qovtest::read_file(env_.sys("/var/cache/qovd_klf200_ttyKLF.txt")); }
  static uint16_t mp_of(const qovtest::klf_frame& f) { return static_cast<uint16_t>(f.data[7] << 8 | f.data[8]); }
  // Started with the blind on the door node, the gateway's lists in.
  void start_blind_on_door() {
    start_with({"19 01001 HM-LC-Bl1-FM"});
    ASSERT_TRUE(gw_.wait_command(0x040F, 10000)) << log().substr(0, 6000);
    EXPECT_EQ(hx(raw("putParamset", {v_str("QOV1901001"), v_str("MASTER"), v_struct({{"NODE", v_int(0)}})})),
              hx(response(v_str(""))));
  }
  std::string log_tail() const {
    const std::string text = log();
    return text.substr(text.size() > 8000 ? text.size() - 8000 : 0);
  }
  static std::vector<qovtest::klf_frame> confirm_only(const qovtest::klf_frame& f) {
    return {{static_cast<uint16_t>(f.command + 1), {f.data[0], f.data[1], 1}}};
  }

  FakeCcu ccu_;
  qovtest::fake_klf200 gw_{PASSWORD};
};

TEST_F(KlfDaemon, LogsInReadsTheGatewayMovesABlindAndKeepsItsSettings) {
  start_with({"19 01001 HM-LC-Bl1-FM"});
  ASSERT_TRUE(gw_.wait_command(0x040F, 10000)) << log().substr(0, 6000);
  const std::vector<uint16_t> got = gw_.commands();
  EXPECT_EQ(std::vector<uint16_t>(got.begin(), got.begin() + 8),
            std::vector<uint16_t>({0x3000, 0x2000, 0x0008, 0x0202, 0x040C, 0x0229, 0x0240, 0x040F}));
  EXPECT_EQ(gw_.bad_frames(), 0);
  EXPECT_TRUE(logged("syslog: KLF200(ttyKLF) authenticated"));
  EXPECT_TRUE(logged("syslog: KLF200(ttyKLF) HSM enabled!"));

  // The listing file and NODE's value list hold the gateway's node.
  ASSERT_TRUE(qovtest::wait_until([&] { return listing().find("node[3].MP = C800") != std::string::npos; }, 5000))
      << listing();
  EXPECT_NE(listing().find("\n3\t0101\t4\t1\t14\t0\t0\t0000000000000042\tDoor\n"), std::string::npos) << listing();
  EXPECT_NE(listing().find("\n1\tEvening\n"), std::string::npos);
  const std::string description = qovtest::describe(
      call("getParamsetDescription", {v_str("QOV1901001"), v_str("MASTER")}).result);
  EXPECT_NE(description.find("\"3: [101] Door\""), std::string::npos) << description;
  EXPECT_NE(description.find("\"invalid node\""), std::string::npos);

  // NODE 0 selects the door; LEVEL 0.25 goes out as MP 38400 for node 3.
  EXPECT_EQ(hx(raw("putParamset", {v_str("QOV1901001"), v_str("MASTER"), v_struct({{"NODE", v_int(0)}})})),
            hx(response(v_str(""))));
  set("QOV1901001:1", "LEVEL", v_double(0.25));
  ASSERT_TRUE(gw_.wait_command(0x0300, 5000));
  qovtest::klf_frame command = gw_.last(0x0300);
  ASSERT_EQ(command.data.size(), 66u);
  EXPECT_EQ(mp_of(command), 38400);
  EXPECT_EQ(command.data[41], 1);
  EXPECT_EQ(command.data[42], 3);
  const uint16_t session = static_cast<uint16_t>(command.data[0] << 8 | command.data[1]);

  // The gateway reports the run and the new position.
  gw_.send_run_status(session, 3, 38400, 0, 1);
  gw_.send_position(3, 5, 38400, 38400);
  gw_.send_session_finished(session);
  EXPECT_TRUE(wait_event("QOV1901001:1", "LEVEL", "0.25d"));
  EXPECT_TRUE(wait_event("QOV1901001:1", "MP", "38400"));
  EXPECT_TRUE(wait_event("QOV1901001:1", "STATUS", "1"));

  // SET_PARAMETER: MP 0 and FP2 with only FP2's index bit.
  set("QOV1901001:1", "SET_PARAMETER", v_str("x0000,,x1234"));
  ASSERT_TRUE(gw_.wait_command(0x0300, 5000, 2));
  command = gw_.last(0x0300);
  EXPECT_EQ(mp_of(command), 0);
  EXPECT_EQ(command.data[5], 0x40);
  EXPECT_EQ(command.data[6], 0x00);
  EXPECT_EQ(command.data[11], 0x12);
  EXPECT_EQ(command.data[12], 0x34);

  stop();
  const std::string text = log();
  EXPECT_NE(text.find("disconnect free version(FW(2.0.0.71), HW(6))"), std::string::npos);
  EXPECT_EQ(text.find(PASSWORD), std::string::npos);
  EXPECT_NE(qovtest::read_file(env_.root() + "qovd.ps").find("\n PARAM '' 3 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 288 0 38400 "),
            std::string::npos)
      << qovtest::read_file(env_.root() + "qovd.ps");

  // After a restart the blind has its level and, once the gateway's lists
  // are in, drives its node again.
  restart();
  EXPECT_NEAR(call("getValue", {v_str("QOV1901001:1"), v_str("LEVEL")}).result.d, 0.25, 1e-9);
  ASSERT_TRUE(gw_.wait_command(0x040F, 10000, 2));
  set("QOV1901001:1", "LEVEL", v_double(1));
  ASSERT_TRUE(gw_.wait_command(0x0300, 5000, 3));
  command = gw_.last(0x0300);
  EXPECT_EQ(mp_of(command), 0);
  EXPECT_EQ(command.data[42], 3);
}

TEST_F(KlfDaemon, TtyinitFramesGoOutEscapedAndTheVersionReportsThePortUp) {
  start_with({"19 01001 HM-LC-Bl1-FM"}, {"TTYINIT=ttyKLF:02 08|03 41:0208 C0 DB"});
  ASSERT_TRUE(gw_.wait_command(0x0208, 10000, 2)) << log().substr(0, 6000);
  const std::string wire = gw_.bytes();
  EXPECT_NE(wire.find(bytes_of({0xC0, 0x00, 0x05, 0x02, 0x08, 0x03, 0x41, 0x4D, 0xC0})), std::string::npos);
  EXPECT_NE(wire.find(bytes_of({0xC0, 0x00, 0x05, 0x02, 0x08, 0xDB, 0xDC, 0xDB, 0xDD, 0x14, 0xC0})), std::string::npos);
  EXPECT_TRUE(logged("syslog: KLF200(ttyKLF) connected!"));
  for (uint16_t c : gw_.commands()) EXPECT_NE(c, 0x0240);  // no house status monitor
}

TEST_F(KlfDaemon, ARefusedPasswordStopsTheStartUp) {
  qovtest::fake_klf200 other("other");
  ASSERT_TRUE(other.ok());
  other.link_as(env_.sys("/dev/ttyKLF"));
  other.start();
  start_with({});
  ASSERT_TRUE(logged("syslog: KLF200(ttyKLF) authentication failed!", 10000)) << log().substr(0, 6000);
  usleep(500000);
  EXPECT_EQ(other.commands(), std::vector<uint16_t>({0x3000}));
  EXPECT_EQ(log().find(PASSWORD), std::string::npos);
}

TEST_F(KlfDaemon, ARefusedPasswordIsTriedAgainUntilTheGatewayTakesIt) {
  std::atomic<int> logins{0};
  gw_.on(0x3000, [&](const qovtest::klf_frame&) -> std::vector<qovtest::klf_frame> {
    return {{0x3001, {static_cast<uint8_t>(logins++ < 2 ? 1 : 0)}}};
  });
  start_with({"19 01001 HM-LC-Bl1-FM"});
  ASSERT_TRUE(logged("syslog: KLF200(ttyKLF) authentication failed!", 10000)) << log().substr(0, 6000);
  // Tried again at the reconnect interval; the refusal is logged once, and
  // the third try (the gateway's password put right) takes the link up.
  ASSERT_TRUE(gw_.wait_command(0x3000, 80000, 3)) << log().substr(0, 6000);
  ASSERT_TRUE(logged("syslog: KLF200(ttyKLF) authenticated", 5000));
  ASSERT_TRUE(gw_.wait_command(0x040F, 10000));
  const std::string text = log();
  EXPECT_EQ(text.find("authentication failed!"), text.rfind("authentication failed!"));
  EXPECT_EQ(text.find(PASSWORD), std::string::npos);
}

TEST_F(KlfDaemon, GetParameterWaitsForTheGatewayWhileOtherClientsAreServed) {
  start_blind_on_door();
  // An answering gateway: the node's parameters, alone and in the paramset.
  EXPECT_EQ(call("getValue", {v_str("QOV1901001:1"), v_str("GET_PARAMETER")}).result, v_str("51200"));
  const qovtest::Message values = call("getParamset", {v_str("QOV1901001:1"), v_str("VALUES")});
  const qovtest::Value* read = values.result.member("GET_PARAMETER");
  ASSERT_NE(read, nullptr) << qovtest::describe(values.result);
  EXPECT_EQ(*read, v_str("51200"));

  const double level = call("getValue", {v_str("QOV1901001:1"), v_str("LEVEL")}).result.d;
  // A gateway that confirms the status request and never answers it.
  gw_.on(0x0305, confirm_only);
  const size_t asked = gw_.commands().size();
  qovtest::RawRpcClient waiting;
  ASSERT_TRUE(waiting.connect(env_.rpc_port()));
  ASSERT_TRUE(waiting.send(qovtest::encode_request("getValue", {v_str("QOV1901001:1"), v_str("GET_PARAMETER")})));
  ASSERT_TRUE(qovtest::wait_until([&] { return gw_.commands().size() > asked; }, 3000));
  // Meanwhile another client is answered at once, on the same device too.
  EXPECT_EQ(call("getValue", {v_str("QOV1901001:1"), v_str("LEVEL")}).result.d, level);
  EXPECT_EQ(call("getValue", {v_str("QOV1901001:1"), v_str("DIRECTION")}).result, v_int(0));
  EXPECT_FALSE(waiting.read_message(100).has_value()) << "answered before the gateway's time ran out";
  // The waiting call gets its answer when the time is up.
  std::optional<qovtest::Bytes> late = waiting.read_message(3000);
  ASSERT_TRUE(late.has_value());
  EXPECT_EQ(hx(*late), hx(response(v_str("invalid"))));
  EXPECT_TRUE(logged("GW_STATUS_REQUEST_NTF missing!"));
  // The connection serves its next call as before.
  std::optional<qovtest::Message> next = waiting.call(qovtest::encode_request("getValue", {v_str("QOV1901001:1"), v_str("LEVEL")}));
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(next->result.d, level);
}

TEST_F(KlfDaemon, ACommandQueuedBehindAnUnconfirmedOneGoesOutAfterTheReconnect) {
  start_blind_on_door();
  std::atomic<int> commands{0};
  gw_.on(0x0300, [&](const qovtest::klf_frame& f) -> std::vector<qovtest::klf_frame> {
    if (commands++ == 0) return {};  // the first command is never confirmed
    return confirm_only(f);
  });
  set("QOV1901001:1", "LEVEL", v_double(0.2));
  ASSERT_TRUE(gw_.wait_command(0x0300, 5000));
  set("QOV1901001:1", "LEVEL", v_double(0.3));  // waits behind the first
  // Unconfirmed for 30 s: the port is closed and opened again, the gateway
  // logs in anew, and the queued level goes out after the start-up.
  ASSERT_TRUE(gw_.wait_command(0x3000, 70000, 2)) << log_tail();
  ASSERT_TRUE(gw_.wait_command(0x0300, 20000, 2)) << log_tail();
  EXPECT_EQ(mp_of(gw_.last(0x0300)), 35840);
  EXPECT_EQ(log().find("not sent"), std::string::npos);
}

}  // namespace
