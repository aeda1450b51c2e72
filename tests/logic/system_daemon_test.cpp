// System devices through the running daemon: settings by putParamset and
// values by setValue over BIN-RPC, the events that reach the stand-in
// controller, the once-a-second work of the main loop, and the store that a
// stop writes and a restart reads.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/daemon.h"
#include "logic/timer_expr.h"
#include "tests/e2e/methods_fixture.h"
#include "tests/harness/fake_ccu.h"
#include "tests/harness/fake_script_engine.h"

namespace {

using methods_e2e::hx;
using methods_e2e::response;
using qovtest::CcuProcess;
using qovtest::Event;
using qovtest::FakeCcu;
using qovtest::Value;
using qovtest::v_bool;
using qovtest::v_str;
using qovtest::v_struct;

class SystemDaemon : public methods_e2e::MethodsDaemon {
 protected:
  void SetUp() override { ASSERT_TRUE(ccu_.start()); }

  // Starts with the devices and registers the stand-in's logic layer as
  // receiver of the events.
  void start_with(const std::vector<std::string>& devices) {
    start(devices, {"HM-HOST=127.0.0.1", "HM-REGA-PORT=" + std::to_string(ccu_.port(CcuProcess::Logic)),
                    "HM-SCRIPT-PORT=" + std::to_string(qovtest::free_port())});
    ASSERT_TRUE(ccu_.init_daemon(env_.rpc_port(), CcuProcess::Logic, "logic-id"));
  }
  void put(const std::string& address, const std::vector<std::pair<std::string, Value>>& values) {
    EXPECT_EQ(hx(raw("putParamset", {v_str(address), v_str("MASTER"), v_struct(values)})), hx(response(v_str(""))))
        << address;
  }
  void set(const std::string& address, const std::string& name, const Value& v) {
    EXPECT_EQ(hx(raw("setValue", {v_str(address), v_str(name), v})), hx(response(v_str("")))) << name;
  }
  // The events of an address and datapoint received so far.
  std::vector<Value> values_of(const std::string& address, const std::string& datapoint) const {
    std::vector<Value> out;
    for (const auto& r : ccu_.events())
      if (r.event.address == address && r.event.datapoint == datapoint) out.push_back(r.event.value);
    return out;
  }
  bool wait_values(const std::string& address, const std::string& datapoint, size_t n, int timeout_ms = 6000) const {
    return qovtest::wait_until([&] { return values_of(address, datapoint).size() >= n; }, timeout_ms);
  }
  std::string tmp(const std::string& name) const { return env_.sys("/tmp/" + name); }

  FakeCcu ccu_;
};

TEST_F(SystemDaemon, SwitchCommandDeviceRunsCmdLongAndReportsIt) {
  start_with({"28 01001 HM-LC-Sw1-Pl", " PARA 0 1 0 0 0"});
  put("QOV2801001:1", {{"CMD_LONG", v_str("echo on >> " + tmp("switch"))}});
  set("QOV2801001:1", "STATE", v_bool(true));
  ASSERT_TRUE(wait_values("QOV2801001:1", "CMD_RETL", 1));
  EXPECT_EQ(values_of("QOV2801001:1", "CMD_RETL")[0], v_str("0"));
  EXPECT_EQ(values_of("QOV2801001:1", "STATE"), (std::vector<Value>{v_bool(true)}));
  ASSERT_TRUE(wait_values("QOV2801001:1", "WORKING", 2));
  EXPECT_EQ(values_of("QOV2801001:1", "WORKING"), (std::vector<Value>{v_bool(true), v_bool(false)}));
  EXPECT_EQ(qovtest::read_file(tmp("switch")), "on\n");
  // WRITE_FILE through setValue.
  set("QOV2801001:1", "WRITE_FILE", v_str("3:note.txt:hello"));
  EXPECT_TRUE(qovtest::wait_until([&] { return qovtest::read_file(tmp("note.txt")) == "hello"; }, 3000));
}

TEST_F(SystemDaemon, ATimerFiresTwiceAndReportsState) {
  start_with({"28 00001 HM-RC-19", " PARA 0 0 0 0 0"});
  set("QOV2800001:1", "TIMER_SET", v_str("1/1"));
  ASSERT_TRUE(wait_values("QOV2800001:1", "STATE", 2, 8000));
  EXPECT_EQ(values_of("QOV2800001:1", "STATE"), (std::vector<Value>{v_bool(true), v_bool(false)}));
}

TEST_F(SystemDaemon, HostWatchAndPowerMeter) {
  const int l = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(l, 8), 0);
  socklen_t len = sizeof a;
  getsockname(l, reinterpret_cast<sockaddr*>(&a), &len);
  start_with({"28 03001 HM-OU-LED16", "28 04001 HM-ES-PMSw1-Pl"});
  put("QOV2803001:1", {{"PORT", v_str(std::to_string(ntohs(a.sin_port)))}, {"IP_DNS_ADR", v_str("127.0.0.1")}});
  ASSERT_TRUE(qovtest::wait_until(
      [&] {
        const auto v = values_of("QOV2803001:1", "STATE");
        return !v.empty() && v.back() == v_bool(true);
      },
      6000));
  close(l);

  put("QOV2804001:3", {{"LEVEL_ON", v_str("100")}, {"LEVEL_OFF", v_str("10")}});
  set("QOV2804001:1", "SET_STATES", v_str("POWER=120;ENERGY_COUNTER=5"));
  ASSERT_TRUE(wait_values("QOV2804001:3", "STATE", 1));
  EXPECT_EQ(values_of("QOV2804001:3", "STATE")[0], v_bool(true));
  set("QOV2804001:1", "SET_STATES", v_str("POWER=10"));
  ASSERT_TRUE(wait_values("QOV2804001:3", "STATE", 2));
  EXPECT_EQ(values_of("QOV2804001:3", "STATE")[1], v_bool(false));
}

TEST_F(SystemDaemon, SettingsSurviveARestart) {
  start_with({"28 01001 HM-RC-19", " PARA 1 3 0 0 0", "28 03001 HM-OU-LED16"});  // two dimmer channels
  put("QOV2801001:2", {{"CMD_SHORT", v_str("printf 'a\\nb'")}, {"MAX_VAL", v_str("70000")}});
  put("QOV2801001", {{"PARAM1", v_str("device text")}});
  put("QOV2803001:4", {{"INTERVAL_ALIVE", v_str("5")}, {"CMD_EXEC_TRUE", v_str("echo up")}});
  stop();
  const std::string store = qovtest::read_file(env_.root() + "qovd.ps");
  EXPECT_NE(store.find("\n SYSCMDS 2 printf 'a\\nb'\n"), std::string::npos) << store;
  EXPECT_NE(store.find("\n PARAMD 1 1 device text\n"), std::string::npos);
  EXPECT_NE(store.find("\n SYSCMDP 2 3600 0 65535 0 65535 65535 0 2000 0 0 0 0 0\n"), std::string::npos);
  EXPECT_NE(store.find("\n CHANNEL 4 1 15 0 60 0 '' 0 0\n SYSCMD 4 1 echo up\n"), std::string::npos);
  restart();
  EXPECT_EQ(hx(raw("getValue", {v_str("QOV2801001:2"), v_str("CMD_SHORT")})), hx(response(v_str("printf 'a\\nb'"))));
  EXPECT_EQ(call("getValue", {v_str("QOV2801001:2"), v_str("MAX_VAL")}).result, qovtest::v_int(65535));
  EXPECT_EQ(call("getValue", {v_str("QOV2801001"), v_str("PARAM1")}).result, v_str("device text"));
  EXPECT_EQ(call("getValue", {v_str("QOV2803001:4"), v_str("INTERVAL_ALIVE")}).result, qovtest::v_int(15));
}

// Until the controller answers with its location a sun item has no time: a
// stored timer keeps waiting, a timer set meanwhile is kept; when the late
// answer arrives both are armed for the real sunrise of that place.
TEST_F(SystemDaemon, SunTimersWaitForTheLocationAndAreArmedWhenItArrives) {
  FakeScriptEngine engine;
  engine.set_answer("52.52:13.40");
  engine.set_delay_ms(1500);
  const uint32_t bogus = static_cast<uint32_t>(time(nullptr)) + 100000;
  // The controller queries are the text blocks of the add-on's file.
  qovtest::write_file(env_.root() + "qovd.inc", qovtest::read_file(std::string(QOVD_SOURCE_DIR) + "/data/qovd.inc"));
  start({"28 00001 HM-RC-19", " PARA 17 0 0 0 0", " TIMERCH 1 " + std::to_string(bogus) + " 0 SRT() 0"},
        {"HM-HOST=127.0.0.1", "HM-REGA-PORT=" + std::to_string(ccu_.port(CcuProcess::Logic)),
         "HM-SCRIPT-PORT=" + std::to_string(engine.port())});
  // Seconds until the channel's timer fires (a number of whatever tag).
  auto timer_get = [&](const char* address) -> int64_t {
    const Value v = call("getValue", {v_str(address), v_str("TIMER_GET")}).result;
    if (v.tag == qovtest::Tag::Double) return static_cast<int64_t>(v.d);
    if (v.tag == qovtest::Tag::String) return std::strtoll(v.s.c_str(), nullptr, 10);
    return v.i;
  };
  // A sun timer set before the location is known gets no time but is kept.
  set("QOV2800001:2", "TIMER_SET", v_str("SST()"));
  EXPECT_EQ(timer_get("QOV2800001:2"), 0);

  ASSERT_TRUE(ccu_.init_daemon(env_.rpc_port(), CcuProcess::Logic, "logic-id"));
  // What the daemon will arm, worked out here for the same place.
  latitude = 52.52;
  longitude = 13.40;
  int16_t word = 0;
  const int64_t rise = set_timer(0, "SRT()", &word);
  word = 0;
  const int64_t set = set_timer(0, "SST()", &word);
  ASSERT_GT(rise, 0) << "rise";
  ASSERT_GT(set, 0);
  auto near = [](int64_t left, int64_t at) {
    const int64_t want = at - static_cast<int64_t>(time(nullptr));
    return left > 0 && std::llabs(left - want) <= 5;
  };
  EXPECT_TRUE(qovtest::wait_until([&] { return near(timer_get("QOV2800001:1"), rise); }, 10000))
      << timer_get("QOV2800001:1") << " want " << rise - time(nullptr);
  EXPECT_TRUE(near(timer_get("QOV2800001:2"), set)) << timer_get("QOV2800001:2");
}

}  // namespace
