// DALI lamps through the running daemon: the fake module on a TTYADD port
// plays an EnOcean-to-DALI gateway with its ballasts, a stand-in controller
// receives the events. Start-up with discovery and the first queries, a
// gateway that stays silent, a burst that fills the frame ring, a
// putParamset that finds it full, a colour command's frames, store lines
// kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tests/e2e/methods_fixture.h"
#include "tests/harness/fake_ccu.h"
#include "tests/harness/fake_esp_module.h"

namespace {

using methods_e2e::hx;
using methods_e2e::response;
using qovtest::CcuProcess;
using qovtest::esp3_frame;
using qovtest::esp3_seen;
using qovtest::fake_esp_module;
using qovtest::from_hex;
using qovtest::to_hex;
using qovtest::v_str;

constexpr const char* GATEWAY = "01020304";
constexpr const char* GATEWAY_DECIMAL = "16909060";

// The gateway behind the module: it answers discovery, every frame with
// its echo, QUERY STATUS with "lamp on" and QUERY ACTUAL LEVEL with 254.
std::vector<std::string> gateway(const esp3_seen& p, bool silent) {
  if (silent || p.type != 0x07 || p.data.size() < 6) return {};
  const std::string from = from_hex("FF FF FF FF") + from_hex(GATEWAY) + from_hex("2D 00");
  const std::string head = to_hex(p.data.substr(0, 4));
  if (head == "00040047") return {esp3_frame(0x07, from_hex("06 04 00 47 0A 05"), from)};
  if (head != "04500047") return {};
  const auto address = static_cast<uint8_t>(p.data[4]), command = static_cast<uint8_t>(p.data[5]);
  std::string answer = from_hex("0A 50 00 47") + p.data.substr(4, 2);
  if ((address & 1) && command == 0x90)
    answer += from_hex("02 04");
  else if ((address & 1) && command == 0xA0)
    answer += from_hex("02 FE");
  else
    answer += from_hex("00 00");
  return {esp3_frame(0x07, answer, from)};
}

class DaliDaemon : public methods_e2e::MethodsDaemon {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ccu_.start());
    ASSERT_TRUE(module_.ok());
    module_.on_packet([this](const esp3_seen& p) {
      const bool ignored = p.data.size() >= 6 && static_cast<uint8_t>(p.data[4]) >> 1 == ignored_ballast_;
      return gateway(p, silent_ || holding_ || ignored);
    });
    module_.link_as(env_.sys("/dev/ttyEO0"));
    module_.start();
  }
  // The daemon stops before the module goes, so that it never opens a
  // pseudo-terminal number that was handed on.
  void TearDown() override { env_.stop_all(); }
  void start_with(const std::vector<std::string>& store, bool with_port = true) {
    std::vector<std::string> ini = {"HM-HOST=127.0.0.1", "HM-REGA-PORT=" + std::to_string(ccu_.port(CcuProcess::Logic)),
                                    "HM-SCRIPT-PORT=" + std::to_string(qovtest::free_port()), "LOGLEVEL=1"};
    if (with_port) ini.insert(ini.end(), {"TTYADD=ttyEO0", "TTYASSIGN=ttyEO0:ESP3"});
    start(store, ini);
    ASSERT_TRUE(ccu_.init_daemon(env_.rpc_port(), CcuProcess::Logic, "logic-id"));
  }
  std::vector<std::string> events_of(const std::string& address) const {
    std::vector<std::string> out;
    for (const auto& r : ccu_.events())
      if (r.event.address.rfind(address, 0) == 0)
        out.push_back(r.event.address + "." + r.event.datapoint + "=" + qovtest::describe(r.event.value));
    return out;
  }
  bool wait_event(const std::string& what, int timeout_ms) const {
    return qovtest::wait_until(
        [&] {
          for (const auto& e : events_of("QOV39"))
            if (e == what) return true;
          return false;
        },
        timeout_ms);
  }
  // The DALI frames the gateway was sent, with the time each came.
  std::vector<std::pair<std::string, std::chrono::steady_clock::time_point>> frames() const {
    std::vector<std::pair<std::string, std::chrono::steady_clock::time_point>> out;
    for (const auto& p : module_.packets())
      if (p.type == 0x07 && p.data.size() == 6 && to_hex(p.data.substr(0, 4)) == "04500047")
        out.push_back({to_hex(p.data.substr(4)), p.at});
    return out;
  }
  void set(const std::string& address, const std::string& name, const std::string& value) {
    EXPECT_EQ(hx(raw("setValue", {v_str(address), v_str(name), v_str(value)})), hx(response(v_str("")))) << name;
  }

  fake_esp_module module_;
  qovtest::FakeCcu ccu_;
  bool silent_ = false;
  std::atomic<bool> holding_{false};  // the gateway answers nothing for a while
  int ignored_ballast_ = -1;           // the gateway never answers frames to this address
};

// Five dimmers on ballasts 1 to 5 of the gateway, none of them read back.
std::vector<std::string> five_dimmers() {
  std::vector<std::string> store;
  for (int i = 1; i <= 5; i++) {
    store.push_back("39 0100" + std::to_string(i) + " HM-LC-Dim1T-FM");
    store.push_back(std::string(" PARAM 'ttyEO0' ") + GATEWAY_DECIMAL + " 0");
    store.push_back(" CHANNEL 1 " + std::to_string(i) + " 0 0 0 0 0 0 0 0");
  }
  return store;
}

// Milliseconds between two frames the gateway was sent.
long long ms_between(const std::chrono::steady_clock::time_point& a, const std::chrono::steady_clock::time_point& b) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(b - a).count();
}

TEST_F(DaliDaemon, StartDiscoversTheGatewayAndReadsTheLampBack) {
  start_with({"39 01001 HM-LC-Dim1T-FM", std::string(" PARAM 'ttyEO0' ") + GATEWAY_DECIMAL + " 128",
              " CHANNEL 1 3 0 0 0 0 0 0 0 0"});
  ASSERT_TRUE(wait_event("QOV3901001:1.WORKING=false", 20000)) << log().substr(0, 4000);
  std::vector<std::string> seen;
  for (const auto& e : events_of("QOV3901001"))
    if (e.find("RSSI_PEER") == std::string::npos && e.find("DAPC") == std::string::npos) seen.push_back(e);
  EXPECT_EQ(seen, (std::vector<std::string>{"QOV3901001:0.UNREACH=false", "QOV3901001:1.WORKING=true",
                                            "QOV3901001:1.LEVEL=1d", "QOV3901001:1.WORKING=false"}));
  const auto packets = module_.packets();
  std::vector<std::string> to_gateway;
  for (const auto& p : packets)
    if (p.type == 0x07) to_gateway.push_back(to_hex(p.data));
  ASSERT_GE(to_gateway.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(to_gateway.begin(), to_gateway.begin() + 3),
            (std::vector<std::string>{"000400470000", "045000470790", "0450004707A0"}));
  EXPECT_TRUE(logged("DALI found DEUTA(01020304) on TTY(ttyEO0)"));
}

TEST_F(DaliDaemon, ASilentGatewayGetsTheCommandFiveTimesThenTheLampIsUnreachable) {
  silent_ = true;
  start_with({"39 00001 HM-LC-Sw1-FM", std::string(" PARAM 'ttyEO0' ") + GATEWAY_DECIMAL + " 0",
              " CHANNEL 1 5 0 0 0 0 0 0 0 0"});
  ASSERT_TRUE(qovtest::wait_until([&] { return module_.packets().size() >= 2; }, 5000));
  set("QOV3900001:1", "STATE", "1");
  ASSERT_TRUE(logged("DALI EnOcean gateway(01020304) unreachable! (QOV3900001)", 20000));
  ASSERT_TRUE(wait_event("QOV3900001:0.STICKY_UNREACH=true", 5000));
  const auto sent = frames();
  ASSERT_EQ(sent.size(), 5u);
  for (size_t i = 0; i < sent.size(); i++) {
    EXPECT_EQ(sent[i].first, "0B05");
    if (i) {
      EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(sent[i].second - sent[i - 1].second).count(),
                500);
    }
  }
  const std::string text = log();
  EXPECT_EQ(text.find("unreachable!"), text.rfind("unreachable!")) << "logged once";
  const auto ev = events_of("QOV3900001:0");
  EXPECT_NE(std::find(ev.begin(), ev.end(), "QOV3900001:0.UNREACH=true"), ev.end());
}

// A burst beyond the ring's 63 frames while the gateway does not answer:
// a command that does not fit is answered with a fault and logged once, a
// new level for the lamp takes the place of its waiting level, and when the
// gateway answers again the frames go in order with the last level last.
TEST_F(DaliDaemon, ABurstBeyondTheRingKeepsTheLastLevelAndRefusesTheRest) {
  start_with({"39 00001 HM-LC-Sw1-FM", std::string(" PARAM 'ttyEO0' ") + GATEWAY_DECIMAL + " 0",
              " CHANNEL 1 5 0 0 0 0 0 0 0 0"});
  ASSERT_TRUE(qovtest::wait_until([&] { return module_.packets().size() >= 2; }, 5000));
  holding_ = true;
  const auto faulted = hx(methods_e2e::fault(-1, "Failure"));
  auto send = [&](const char* name, const std::string& value) {
    return hx(raw("setValue", {v_str("QOV3900001:1"), v_str(name), v_str(value)}));
  };
  // Two scenes ahead of the level keep it waiting while the first is sent
  // (five times, half a second apart) and dropped.
  set("QOV3900001:1", "GOTO_SCENE", "1");
  set("QOV3900001:1", "GOTO_SCENE", "1");
  set("QOV3900001:1", "DAPC_LEVEL", "100");
  for (int i = 0; i < 60; i++) set("QOV3900001:1", "GOTO_SCENE", "2");
  EXPECT_EQ(send("GOTO_SCENE", "3"), faulted) << "the ring holds 63 frames";
  EXPECT_EQ(send("GOTO_SCENE", "3"), faulted);
  set("QOV3900001:1", "DAPC_LEVEL", "200");  // takes the waiting level's place
  EXPECT_EQ(send("DAPC_LEVEL", "150"), hx(response(v_str("")))) << "and again: the last wanted level wins";
  EXPECT_EQ(send("FADE_TIME", "3"), faulted) << "two frames find no room: neither is queued";
  const std::string text = log();
  const size_t first = text.find("DALI buffer(63) overflow");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(text.find("DALI buffer(63) overflow", first + 1), std::string::npos) << "logged once while full";

  // The gateway answers again; the ring drains a frame a second or so.
  holding_ = false;
  ASSERT_TRUE(qovtest::wait_until(
      [&] {
        const auto f = frames();
        return !f.empty() && f.back().first == "0A96";
      },
      150000))
      << frames().size();
  std::vector<std::string> sent;
  for (const auto& f : frames()) sent.push_back(f.first);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "0A64"), 0) << "the first level was replaced";
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "0AC8"), 0) << "and so was the second";
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "A303"), 0) << "no half of the fade time";
  EXPECT_GE(std::count(sent.begin(), sent.end(), "0B12"), 60);
  EXPECT_EQ(std::find(sent.begin(), sent.end(), "0B13"), sent.end());
  const auto last_scene = std::find(sent.rbegin(), sent.rend(), "0B12").base() - 1 - sent.begin();
  const auto level = std::find(sent.begin(), sent.end(), "0A96") - sent.begin();
  EXPECT_LT(last_scene, level) << "the level goes after the scenes queued before it";
  set("QOV3900001:1", "GOTO_SCENE", "4");
  EXPECT_TRUE(logged("has room again, 3 commands were refused"));
}

// The gateway answers each frame while the daemon still waits for the
// module's RESPONSE. Five lamps' levels sent at once, in one SEND or in
// five calls one after another, go out as the answers come, each after the
// spacing from the one before, not a second apart with the bus's periodic
// work.
TEST_F(DaliDaemon, LevelsSentAtOnceGoOutAsTheGatewayAnswers) {
  module_.set_answers_first(true);
  start_with(five_dimmers());
  ASSERT_TRUE(logged("DALI found DEUTA(01020304) on TTY(ttyEO0)", 10000));
  const std::vector<std::string> levels = {"02E5", "04E5", "06E5", "08E5", "0AE5"};
  const std::vector<std::function<void()>> ways = {
      [&] { set("QOV3901001:1", "SEND", "02E5 04E5 06E5 08E5 0AE5"); },
      [&] {
        for (int i = 1; i <= 5; i++) set("QOV390100" + std::to_string(i) + ":1", "LEVEL", "0.5");
      },
  };
  for (size_t way = 0; way < ways.size(); way++) {
    SCOPED_TRACE(way ? "five calls" : "one SEND");
    module_.clear();
    ways[way]();
    ASSERT_TRUE(qovtest::wait_until([&] { return frames().size() >= 5; }, 20000)) << frames().size();
    ASSERT_TRUE(wait_event("QOV3901005:1.LEVEL=0.5d", 5000)) << "the last answer is taken";
    const auto sent = frames();
    std::vector<std::string> order;
    for (const auto& f : sent) order.push_back(f.first);
    EXPECT_EQ(order, levels) << "each once, in order";
    for (size_t i = 1; i < sent.size(); i++)
      EXPECT_GE(ms_between(sent[i - 1].second, sent[i].second), 400) << "frame " << i + 1;
    EXPECT_LT(ms_between(sent.front().second, sent.back().second), 3500) << "five frames within 3.5 s";
  }
}

// A frame the gateway leaves unanswered among answered ones still goes
// five times half a second apart before its lamp is given up; the frames
// behind it follow.
TEST_F(DaliDaemon, AnUnansweredFrameAmongAnsweredOnesKeepsItsFiveTries) {
  module_.set_answers_first(true);
  ignored_ballast_ = 3;
  start_with(five_dimmers());
  ASSERT_TRUE(logged("DALI found DEUTA(01020304) on TTY(ttyEO0)", 10000));
  for (int i = 1; i <= 5; i++) set("QOV390100" + std::to_string(i) + ":1", "LEVEL", "0.5");
  ASSERT_TRUE(logged("DALI EnOcean gateway(01020304) unreachable! (QOV3901003)", 20000));
  ASSERT_TRUE(qovtest::wait_until([&] { return frames().size() >= 9; }, 10000)) << frames().size();
  const auto sent = frames();
  std::vector<std::string> order;
  for (const auto& f : sent) order.push_back(f.first);
  EXPECT_EQ(order, (std::vector<std::string>{"02E5", "04E5", "06E5", "06E5", "06E5", "06E5", "06E5", "08E5", "0AE5"}));
  for (size_t i = 3; i < 7 && i < sent.size(); i++)
    EXPECT_GE(ms_between(sent[i - 1].second, sent[i].second), 500) << "try " << i - 1;
  ASSERT_TRUE(wait_event("QOV3901003:0.UNREACH=true", 5000));
  for (const auto& e : events_of("QOV39"))
    EXPECT_TRUE(e.find("UNREACH=true") == std::string::npos || e.rfind("QOV3901003:", 0) == 0) << e;
}

TEST_F(DaliDaemon, AColourGoesOutInItsFrameOrder) {
  start_with({"39 03001 VIR-LG-RGBW-DIM", std::string(" PARAM 'ttyEO0' ") + GATEWAY_DECIMAL + " 128",
              " CHANNEL 1 5 254 254 0 0 0 0 0 4294967295"});
  ASSERT_TRUE(wait_event("QOV3903001:1.WORKING=false", 20000));
  const size_t before = frames().size();
  set("QOV3903001:1", "RGBW", "rgb(255,0,10)");
  ASSERT_TRUE(qovtest::wait_until([&] { return frames().size() >= before + 7; }, 15000));
  std::vector<std::string> colour;
  for (size_t i = before; i < frames().size(); i++)
    if (frames()[i].first.substr(2) != "90" && frames()[i].first.substr(2) != "A0") colour.push_back(frames()[i].first);
  EXPECT_EQ(std::vector<std::string>(colour.begin(), colour.begin() + std::min<size_t>(7, colour.size())),
            (std::vector<std::string>{"A3FE", "C300", "C50A", "C108", "0BEB", "C108", "0BE2"}));
  EXPECT_EQ(call("getValue", {v_str("QOV3903001:1"), v_str("RGBW")}).result, v_str("rgb(255,0,10,255)"));
}

// A putParamset whose frame finds the ring full answers the fault, as a
// setValue does; the frame is not queued.
TEST_F(DaliDaemon, APutParamsetThatFindsTheRingFullAnswersAFault) {
  start_with({"39 00001 HM-LC-Sw1-FM", std::string(" PARAM 'ttyEO0' ") + GATEWAY_DECIMAL + " 0",
              " CHANNEL 1 5 0 0 0 0 0 0 0 0"});
  ASSERT_TRUE(qovtest::wait_until([&] { return module_.packets().size() >= 2; }, 5000));
  holding_ = true;
  const auto reset = [&] {
    return hx(raw("putParamset", {v_str("QOV3900001:1"), v_str("MASTER"), qovtest::v_struct({{"RESET", v_str("1")}})}));
  };
  for (int i = 0; i < 63; i++) set("QOV3900001:1", "GOTO_SCENE", "2");
  EXPECT_EQ(reset(), hx(methods_e2e::fault(-1, "Failure"))) << "the ring holds 63 frames";
  EXPECT_TRUE(logged("DALI buffer(63) overflow"));
  holding_ = false;
  ASSERT_TRUE(qovtest::wait_until([&] { return reset() == hx(response(v_str(""))); }, 20000)) << "room again";
}

TEST_F(DaliDaemon, StoreLinesComeBackAsTheyWere) {
  const std::vector<std::string> lamps = {
      "39 00001 HM-LC-Sw1-FM",   " PARAM 'ttyEO0' 16909060 1",
      " CHANNEL 1 5 254 254 0 0 0 0 0 0",
      " CHANNEL 2 6 0 77 0 1999999999 0 0 195 0",
      "39 02001 HM-RC-4",        " PARAM '' 0 3",
      " CHANNEL 1 67 0 0 0 0 4 5 0 0",
      " CHANNEL 2 12 0 0 0 0 15 0 0 0",
      " CHANNEL 3 0 0 0 0 0 0 0 0 0",
      " CHANNEL 4 127 0 0 0 0 0 1 0 0",
      "39 03001 VIR-LG-RGBW-DIM", " PARAM 'ttyEO0' 4278190080 160",
      " CHANNEL 1 63 100 100 128 0 0 0 0 4278190335",
  };
  start_with(lamps, false);
  stop();
  const std::string store = qovtest::read_file(env_.root() + "qovd.ps");
  std::string expected;
  for (const auto& l : lamps) expected += l + "\n";
  EXPECT_NE(store.find(expected), std::string::npos) << store;
}

}  // namespace
