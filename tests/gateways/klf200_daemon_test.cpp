// The KLF 200 family through the running daemon: a stand-in gateway on a
// pseudo-terminal (TTYADD port), a registered receiver that records the
// events, the log-in and start-up on the wire, the node list in the listing
// file and NODE's value list, a blind moved and followed, its settings kept
// across a restart, TTYINIT frames escaped on the wire and a refused
// password.
#include <gtest/gtest.h>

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

}  // namespace
