// The once-a-second work: hour slots and day sums, silence, and the power
// device's request cycle through the fake module with the family's clock in
// the test's hand (requests, retries, the polling configuration and its
// restore, set commands and their acknowledgement).
#include <poll.h>

#include <chrono>
#include <thread>

#include "tests/gateways/wmbus_fixture.h"

namespace {

using qovtest::fake_wmod_module;
using qovtest::to_hex;

constexpr uint32_t DAY_END = 1700002800;  // 2023-11-14 23:00:00 UTC

// Runs the once-a-second work by hand: a test sets the clock, calls tick() and looks at the events
// and log lines that came of it.
class WmbusTimer : public WmbusEnv {
 protected:
  // The call goes through the device's own function pointer, so one helper serves both the meter
  // and the power device.
  static void tick(device* d) { d->_check_timer(d, 0); }
};

// A tick acts only when the hour slot of the clock differs from hidx. It then stores the reading
// in the new slot and takes the sum against the oldest sample: 112.5 - 100.0 = 12.5. At DAY_END
// that sum is reported for the last day as well.
TEST_F(WmbusTimer, MeterHourSlotsAndTheLastDay) {
  wmod_meter* d = meter();
  d->flags &= ~WM_LRN;
  clock = DAY_END - 3600;
  d->hidx = wmbus_slot_of(clock);
  d->dmeter[d->hidx] = 100.0;  // the oldest valid sample
  d->meter = 112.5;
  tick(d);
  EXPECT_TRUE(events().empty()) << "same hour: nothing";
  clock = DAY_END;
  tick(d);
  EXPECT_EQ(d->hidx, wmbus_slot_of(DAY_END));
  EXPECT_EQ(d->dmeter[d->hidx], 112.5);
  EXPECT_DOUBLE_EQ(d->ldsum, 12.5);
  const auto evs = events();
  EXPECT_NEAR(last(evs, "QOV2500001:1", "SUM_24H"), 12.5, 1e-9);
  EXPECT_NEAR(last(evs, "QOV2500001:1", "SUM_LAST_DAY"), 12.5, 1e-9);
  // The next hour is no day's end.
  clock += 3600;
  // The oldest sample is still 100.0, so the 24-hour sum grows to 113.0 - 100.0 = 13.0.
  d->meter = 113.0;
  tick(d);
  const auto next = events();
  EXPECT_NEAR(last(next, "QOV2500001:1", "SUM_24H"), 13.0, 1e-9);
  EXPECT_TRUE(values(next, "QOV2500001:1", "SUM_LAST_DAY").empty());
}

// Silence of exactly 5400 s still counts as in time; 5401 s is too long, but only a device with
// WM_CHECK set is marked. Once WM_UNREACH is set, a further tick reports nothing.
TEST_F(WmbusTimer, AMeterThatFallsSilentIsUnreachableOnlyWithCheck) {
  wmod_meter* d = meter();
  d->lasttr = clock;
  clock += 5400;
  tick(d);
  EXPECT_FALSE(d->flags & WM_UNREACH);
  clock += 1;
  d->flags &= ~WM_CHECK;
  tick(d);
  EXPECT_FALSE(d->flags & WM_UNREACH);
  d->flags |= WM_CHECK;
  tick(d);
  EXPECT_TRUE(d->flags & WM_UNREACH);
  EXPECT_EQ(last(events(), "QOV2500001:0", "UNREACH"), 1);
  EXPECT_TRUE(logged("QOV2500001:0.UNREACH after 5401s"));
  tick(d);
  EXPECT_TRUE(events().empty()) << "reported once";
}

// Adds a fake module, its port and a power device with both addresses set. The clock is the
// test's, while the bytes between port and module travel in real time, so a test has to pump the
// port after a tick before it looks at the device's state.
class WmbusPolling : public WmbusTimer {
 protected:
  void SetUp() override {
    WmbusTimer::SetUp();
    ASSERT_TRUE(module.ok());
    port = module_port(module);
    // Since this is not S2, the first request of a cycle is preceded by a configuration frame; the
    // expected frame lists below depend on it.
    port->link_flags = 4;  // the module runs T2
    d = power();
    ASSERT_EQ(put_master(d, -1, "MASTER", "11223344"), 1);
    ASSERT_EQ(put_master(d, -1, "CODE", "00A1B2C3"), 1);
    // Drops what the setup itself reported, so that a test sees only its own events.
    events();
    start = d->ts_next_req;
  }
  // Ticks at that time, then serves the port as the main loop does.
  void tick_at(uint32_t t) {
    // The clock must be set before the tick, and the pump comes last so that an answer to a
    // request sent in this tick is already processed when the caller checks.
    clock = t;
    tick(d);
    pump();
  }
  // Runs for the whole of ms in real time even when nothing arrives, so a tick_at() costs about 60
  // ms. A null port ends it at once.
  void pump(int ms = 60) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (port && std::chrono::steady_clock::now() < end) {
      pollfd p{port->fd, POLLIN, 0};
      if (poll(&p, 1, 10) > 0 && read_ser_rawbuffer(port) > 0) process_wmod_received(port, 1);
    }
  }
  // The frames the module got as "EEII|payload".
  std::vector<std::string> sent() {
    // Clears the module's list after reading it, so a call returns what was sent since the
    // previous call, possibly over several ticks.
    std::vector<std::string> out;
    for (const auto& f : module.frames()) {
      char b[8];
      std::snprintf(b, sizeof b, "%02X%02X|", f.endpoint(), f.id);
      out.push_back(b + to_hex(f.payload));
    }
    module.clear();
    return out;
  }

  fake_wmod_module& module = new_module();
  serial_interface* port = nullptr;
  wmod_power* d = nullptr;
  uint32_t start = 0;
};

// The two configuration frames differ in one payload byte, 02 against 04, the same values
// link_flags has for S2 and T2 in these tests.
const std::string POLL_CONFIG = "0103|0003000200";
const std::string RESTORE = "0103|0003000400";
// The CODE 00A1B2C3 and the MASTER 11223344 appear with their lowest byte first, as C3B2A100 and
// 44332211. The payload is 16 bytes long; the power request adds three more.
const std::string ENERGY_REQ = "0201|5BB4B0C3B2A10001025" "10C7944332211";
const std::string POWER_REQ = ENERGY_REQ + "00FFA7";

// Requests go out at start, start + 2 and start + 4. The restore follows at start + 7, and the
// next cycle begins at start + 304, counted from the third request and not from the first.
TEST_F(WmbusPolling, WithoutAnswersTheEnergyRequestGoesOutThreeTimesThenWaitsAnInterval) {
  EXPECT_EQ(start, clock + 300);
  tick_at(start - 1);
  EXPECT_TRUE(sent().empty());
  tick_at(start);
  EXPECT_EQ(sent(), (std::vector<std::string>{POLL_CONFIG, ENERGY_REQ})) << "switched to S2 first";
  EXPECT_EQ(wmod_cfg_time(port), start);
  EXPECT_EQ(d->req_state, REQ_ENERGY_SENT);
  tick_at(start + 1);
  EXPECT_TRUE(sent().empty());
  tick_at(start + 2);
  EXPECT_EQ(sent(), std::vector<std::string>{ENERGY_REQ}) << "the module stays in the polling configuration";
  tick_at(start + 3);
  tick_at(start + 4);
  EXPECT_EQ(sent(), std::vector<std::string>{ENERGY_REQ});
  tick_at(start + 5);
  tick_at(start + 6);
  EXPECT_TRUE(sent().empty()) << "three attempts";
  tick_at(start + 7);
  EXPECT_EQ(sent(), std::vector<std::string>{RESTORE}) << "its own configuration back 3 s after the last request";
  EXPECT_EQ(wmod_cfg_time(port), 0u);
  // Steps of 50 s are enough to show that nothing is sent in between, and they keep the real
  // waiting time short.
  for (uint32_t t = start + 8; t < start + 4 + 300; t += 50) tick_at(t);
  EXPECT_TRUE(sent().empty());
  tick_at(start + 4 + 300);
  EXPECT_EQ(sent(), (std::vector<std::string>{POLL_CONFIG, ENERGY_REQ})) << "the next 300 s after the third";
}

// With the module already in S2 there is nothing to switch, hence no configuration frame, no time
// noted and no restore pending.
TEST_F(WmbusPolling, AModuleInPollingModesIsNotSwitched) {
  port->link_flags = 2;  // S2
  tick_at(start);
  EXPECT_EQ(sent(), std::vector<std::string>{ENERGY_REQ});
  EXPECT_EQ(wmod_cfg_time(port), 0u);
  EXPECT_FALSE(d->wflags & WF_RESTORE);
}

TEST_F(WmbusPolling, AFullCycleWithASetCommandAndItsAcknowledgement) {
  // The device answers: energy request -> energy telegram, power-data
  // request -> power telegram, set command -> acknowledgement.
  uint16_t reported_max = 500;
  // Plays the device. A first byte of 44 marks a set command; otherwise the length tells the
  // 16-byte energy request from the longer power request.
  module.on_radio_request([&](const bytes& t) -> std::vector<bytes> {
    const bytes head = from_hex("B4B0 C3B2A100 01 02");
    if (t[0] == 0x44) {
      // The limit is sent low byte first: 58 02 gives 0x0258 = 600. The casts to uint8_t keep a
      // byte of 0x80 or more from being sign-extended.
      reported_max = static_cast<uint16_t>(static_cast<uint8_t>(t[18]) | static_cast<uint8_t>(t[19]) << 8);
      return {radio_frame(bytes(1, 0x00) + head + from_hex("A4"))};
    }
    bytes tel = from_hex("08") + head + from_hex("7A 20 00 0000");
    if (t.size() == 16) {
      // 10270000 is 0x2710 = 10000, the energy checked below, and 2C01 is 300.
      tel += from_hex("0403 10270000 022B 2C01");
    } else {
      char maxp[5];
      // Writes the limit low byte first, so 500 (0x01F4) becomes F401.
      std::snprintf(maxp, sizeof maxp, "%02X%02X", reported_max & 0xFF, reported_max >> 8);
      tel += from_hex(std::string("022B") + maxp + "01FD6601 027C07696870 5F736F63 2003");
    }
    while (tel.size() < (t.size() == 16 ? 32u : 92u)) tel.push_back(0x2F);
    return {radio_frame(tel)};
  });
  tick_at(start);
  EXPECT_EQ(d->req_state, REQ_POWER_DUE) << "the energy telegram came";
  EXPECT_EQ(d->energy, 10000u);
  tick_at(start + 1);
  // Covers both ticks so far: the frames are from start, and start + 1 added none.
  EXPECT_EQ(sent(), (std::vector<std::string>{POLL_CONFIG, ENERGY_REQ})) << "one request a second at most";
  tick_at(start + 2);
  EXPECT_EQ(d->req_state, REQ_DONE);
  EXPECT_TRUE(d->wflags & WF_POWER_KNOWN);
  EXPECT_EQ(d->max_power, 500);
  EXPECT_EQ(sent(), (std::vector<std::string>{POWER_REQ, RESTORE})) << "the power telegram ends the cycle at once";
  EXPECT_EQ(wmod_cfg_time(port), 0u);
  events();

  // MAX_POWER 600: a set command a second later.
  const uint32_t t1 = start + 20;
  // The clock moves before the command is set, so the tick in that same second sends nothing and
  // the command leaves at t1 + 1.
  clock = t1;
  ASSERT_EQ(d->_set_parameter(d, 3, "MAX_POWER", "600"), 0);
  tick_at(t1);
  EXPECT_TRUE(sent().empty());
  tick_at(t1 + 1);
  const auto frames = sent();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0], POLL_CONFIG);
  // Cuts the five characters "0201|", leaving two hex characters per payload byte; byte 16 is
  // therefore at character 32.
  const std::string set_cmd = frames[1].substr(5);
  EXPECT_EQ(set_cmd.size(), 72u) << "36 bytes";
  EXPECT_EQ(set_cmd.substr(0, 32), "44B4B0C3B2A10001025" "10C7944332211");
  EXPECT_EQ(set_cmd.substr(32, 8), "122B5802") << "bytes 16-19: the maximum power";
  EXPECT_EQ(set_cmd.substr(40), "027C07696870" "5F736F6320030" "1FD6601");
  EXPECT_EQ(d->req_state, REQ_ENERGY_DUE) << "acknowledged";
  EXPECT_EQ(d->max_power, 600);
  EXPECT_FALSE(d->wflags & WF_SET_PENDING);
  EXPECT_EQ(last(events(), "QOV2501001:2", "MAX_POWER"), 600);
  tick_at(t1 + 2);
  EXPECT_TRUE(sent().empty());
  tick_at(t1 + 3);
  // Two seconds after the set command, and without POLL_CONFIG, because the module has not been
  // restored yet.
  EXPECT_EQ(sent(), std::vector<std::string>{ENERGY_REQ}) << "the cycle goes on with the energy request";
}

TEST_F(WmbusPolling, AFailedRadioAnswerIsLogged) {
  module.set_radio_status(0);
  tick_at(start);
  EXPECT_TRUE(logged("USB(/ttyWM0) WMOD RADIOLINK_MSG_WMBUSMSG_RSP failed!"));
}

// With POLL_TIMEOUT 2, silence of 610 s is still accepted and 611 s is not. Going unreachable also
// clears WM_STATE and reports power and state as 0, so no stale 300 W remains.
TEST_F(WmbusPolling, SilenceBeyondThePollTimeoutMakesTheDeviceUnreachable) {
  d->ts_next_req = 0;  // no polling in the way
  d->flags |= WM_CHECK | WM_STATE;
  ASSERT_EQ(put_master(d, 3, "POLL_TIMEOUT", "2"), 0);
  d->power = 300;
  d->lasttr = clock;
  const uint32_t t0 = clock;
  tick_at(t0 + 610);
  EXPECT_FALSE(d->flags & WM_UNREACH);
  tick_at(t0 + 611);
  EXPECT_TRUE(d->flags & WM_UNREACH);
  EXPECT_FALSE(d->flags & WM_STATE);
  const auto evs = events();
  EXPECT_EQ(last(evs, "QOV2501001:0", "UNREACH"), 1);
  EXPECT_EQ(last(evs, "QOV2501001:1", "POWER"), 0);
  EXPECT_EQ(last(evs, "QOV2501001:3", "STATE"), 0);
  EXPECT_FALSE(values(evs, "QOV2501001:2", "VOLTAGE").empty());
}

// Both devices are due in the same second and are ticked before the port is pumped, so they
// compete for it. Only the 0201 requests are timed; configuration frames do not count.
TEST_F(WmbusPolling, TwoDevicesOnOnePortSendAtLeastTwoSecondsApart) {
  wmod_power* e = power(1002);
  ASSERT_EQ(put_master(e, -1, "CODE", "00000042"), 1);
  ASSERT_EQ(e->ts_next_req, start);
  std::vector<uint32_t> times;
  for (uint32_t t = start; t < start + 6; t++) {
    clock = t;
    tick(d);
    tick(e);
    pump(30);
    for (const auto& f : sent())
      if (f.rfind("0201|", 0) == 0) times.push_back(t);
  }
  // Without at least two requests the loop below would compare nothing and pass.
  ASSERT_GE(times.size(), 2u);
  for (size_t i = 1; i < times.size(); i++) EXPECT_GE(times[i] - times[i - 1], 2u);
}

TEST_F(WmbusPolling, WithoutAModulePortTheRequestWaitsForOne) {
  while (usbroot) delusb(usbroot, -1);
  // The port has just been deleted; the null pointer keeps pump() from using it.
  port = nullptr;
  tick_at(start);
  EXPECT_EQ(d->ts_next_req, start) << "not moved: tried again on the next call";
  EXPECT_EQ(d->req_state, REQ_CREATED);
}

// One tick at DAY_END computes 3500 - 1000 = 2500, reports it as both sums and clears the two due
// flags.
TEST_F(WmbusPolling, PowerDeviceHourSlotsReportAtTheNextTick) {
  d->ts_next_req = 0;
  clock = DAY_END - 3600;
  d->hidx = wmbus_slot_of(clock);
  d->dmeter[d->hidx] = 1000;
  d->energy = 3500;
  tick_at(DAY_END);
  EXPECT_EQ(d->ldsum, 2500u);
  const auto evs = events();
  EXPECT_EQ(last(evs, "QOV2501001:1", "SUM_24H"), 2500);
  EXPECT_EQ(last(evs, "QOV2501001:1", "SUM_LAST_DAY"), 2500);
  EXPECT_FALSE(d->wflags & (WF_SUM24_DUE | WF_LASTDAY_DUE));
}

}  // namespace
