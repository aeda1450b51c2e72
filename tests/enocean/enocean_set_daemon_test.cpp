// EnOcean parameter writes through the running daemon: the fake module on a
// TTYADD port is the ESP3 gateway (base ID FF801280, chip ID 01A2B3C4), a
// stand-in controller registers for the events, BIN-RPC calls set values
// and settings. A switch command byte for byte, a refused one, a teach-in
// answered by the actuator, dimmer, blind and VLD commands, and settings of
// every kind read back and kept across a restart.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <thread>
#include <string>
#include <vector>

#include "tests/enocean/enocean_module_daemon.h"

namespace {

using methods_e2e::hx;
using methods_e2e::response;
using qovtest::esp3_frame;
using qovtest::esp3_seen;
using qovtest::from_hex;
using qovtest::to_hex;
using qovtest::v_bool;
using qovtest::v_double;
using qovtest::v_int;
using qovtest::v_str;
using qovtest::Value;

// An actuator's teach-in answer (4BS-11-01, manufacturer 00D, ID 01020310)
// to each teach-in query.
class EnoSetDaemon : public EnoModuleDaemon {
 protected:
  // Set the handler before the first TEACH command. It picks out queries by the 80 in the last
  // data byte, so key telegrams of 7 bytes and ordinary 4BS commands stay unanswered.
  void answer_teach_ins() {
    answer_ = [this](const esp3_seen& p) {
      if (p.type != 0x01 || p.data.size() != 10 || static_cast<uint8_t>(p.data[4]) != 0x80) return;
      // In hex, 44 08 0D unpacks to FUNC 44 >> 2 = 11, TYPE 08 >> 3 = 1 and manufacturer 00D; the
      // ID 01020310 follows.
      inject_later(esp3_frame(0x01, from_hex("A5 44 08 0D F0 01 02 03 10 00"), from_hex("01 FF FF FF FF 2D 00")));
    };
  }
};

TEST_F(EnoSetDaemon, ASwitchCommandGoesOutByteForByteAndARefusalChangesNothing) {
  // The low three bits of the stored 16 are 0, so the switch has style 0. Channel 2 holds offset 5
  // and sends from FF801285.
  start_with({"36 00001 HM-LC-Sw1-FM", " PARAM 'ttyEO0' 0 16 0", " CHANNEL 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0",
              " CHANNEL 2 5 0 0 0 0 0 0 0 0 0 0 0 0 0"});
  // Packets from the start-up are dropped, so that index 0 below is the first telegram of the
  // test.
  module_.clear();
  set("QOV3600001:2", "STATE", v_bool(true));
  ASSERT_TRUE(wait_radio(1));
  // The frame is written out in full, not built by esp3_frame, so framing and checksums are tested
  // too: 55, data length 0007, optional length 00, type 01, header checksum 11, seven data bytes,
  // data checksum CF. The literal is split in the middle of the byte 11.
  EXPECT_EQ(radio()[0], "55000700011" "1F630FF80128530CF");
  ASSERT_TRUE(wait_events("QOV3600001:2", {"STATE=true", "WORKING=false"})) << qovtest::read_file(log_path());
  EXPECT_EQ(get("QOV3600001:2", "STATE"), v_bool(true));

  module_.set_send_answer(0x01);  // RET_ERROR
  EXPECT_EQ(methods_e2e::hx(raw("setValue", {v_str("QOV3600001:2"), v_str("STATE"), v_bool(false)})),
            methods_e2e::hx(methods_e2e::fault(-1, "Failure")))
      << "a telegram the gateway refused is answered as a failure";
  // The module answers with an error only after it has received the telegram, so the refused one
  // is on the wire as well.
  ASSERT_TRUE(wait_radio(2));
  EXPECT_EQ(radio()[1], to_hex(esp3_frame(0x01, from_hex("F6 00 FF 80 12 85 20"))));
  EXPECT_EQ(get("QOV3600001:2", "STATE"), v_bool(true)) << "the refused command changed nothing";
  // The two are STATE and WORKING from the first command.
  EXPECT_EQ(events_of("QOV3600001:2").size(), 2u) << "and raised no event";
  EXPECT_TRUE(logged("ESP3 send RADIO (01:RET_ERROR)"));
}

TEST_F(EnoSetDaemon, ATeachInIsAnsweredLoggedAndKept) {
  answer_teach_ins();
  start_with({"36 00002 HM-LC-Sw1-FM", " PARAM 'ttyEO0' 0 3 0", " CHANNEL 1 7 0 0 0 0 0 0 0 0 0 0 0 0 0"});
  // TEACH is a setting and goes through putParamset, STATE is a value. The teach-in happens with
  // the STATE write, whose telegram is replaced by the query; offset 7 makes the sender FF801287.
  put("QOV3600002:1", "TEACH", v_bool(true));
  module_.clear();
  set("QOV3600002:1", "STATE", v_bool(true));
  ASSERT_TRUE(wait_radio(1));
  EXPECT_EQ(radio()[0], to_hex(esp3_frame(0x01, from_hex("A5 E0 47 FF 80 FF 80 12 87 00"))));
  // The answer comes in some time after the query, so the log line is awaited before CODE and
  // TEACH are read.
  ASSERT_TRUE(logged("QOV3600002:1 4BS Teach-in EEP(4BS-11-01) manuf(00D) code(01020310)", 5000));
  EXPECT_EQ(get("QOV3600002:1", "CODE"), v_str("01020310"));
  EXPECT_EQ(get("QOV3600002:1", "TEACH"), v_bool(false));
  // The daemon is stopped before the file is read, so that the learned values have been written to
  // it.
  stop();
  const std::string store = qovtest::read_file(env_.root() + "qovd.ps");
  // The store keeps numbers in decimal: 16909072 is 01020310 in hex, and below 13 is 00D and 17 is
  // FUNC 11.
  EXPECT_NE(store.find(" CHANNEL 1 7 0 0 0 16909072 "), std::string::npos) << store;
  EXPECT_NE(store.find(" 13 17 1 "), std::string::npos) << "manufacturer, FUNC and TYPE";
}

TEST_F(EnoSetDaemon, DimmerBlindAndVldCommands) {
  start_with({"36 01001 HM-LC-Dim1T-FM", " PARAM 'ttyEO0' 0 1 0", " CHANNEL 1 3 0 0 0 0 0 0 0 0 0 0 0 0 0",
              "36 02001 HM-LC-Bl1-FM", " PARAM 'ttyEO0' 0 0 0", " CHANNEL 1 4 40 0 0 0 0 0 0 0 30 30 0 0 0",
              "37 03001 HM-LC-Dim1T-FM", " PARAM 'ttyEO0' 16909060 2 1 " + std::to_string(time(nullptr)),
              " CHANNEL 1 0 0 0 100 0"});
  module_.clear();
  set("QOV3601001:1", "ON_TIME", v_double(20));
  set("QOV3601001:1", "LEVEL", v_double(0.5));
  ASSERT_TRUE(wait_radio(1));
  // The level 0.5 is 50 percent, 32 in hex. The on-time is not in the telegram: the daemon keeps
  // it and reports WORKING=true until it has run out.
  EXPECT_EQ(radio()[0], to_hex(esp3_frame(0x01, from_hex("A5 02 32 00 09 FF 80 12 83 00"))));
  ASSERT_TRUE(wait_events("QOV3601001:1", {"LEVEL=0.5d", "WORKING=true"})) << "the on-time runs";

  set("QOV3602001:1", "LEVEL", v_double(1.0));
  ASSERT_TRUE(wait_radio(2));
  EXPECT_EQ(radio()[1], to_hex(esp3_frame(0x01, from_hex("F6 30 FF 80 12 84 30"))));
  // A blind under way reports its direction and no LEVEL yet, since it has not arrived.
  ASSERT_TRUE(wait_events("QOV3602001:1", {"DIRECTION=1", "WORKING=true"}));

  set("QOV3703001:1", "LEVEL", v_double(0.75));
  ASSERT_TRUE(wait_radio(3));
  // A VLD command goes to one device: 4B is 75 percent, the sender is the chip ID 01A2B3C4 and not
  // the base, and the optional data name the receiver 01020304, stored above as 16909060.
  EXPECT_EQ(radio()[2],
            to_hex(esp3_frame(0x01, from_hex("D2 01 00 4B 01 A2 B3 C4 00"), from_hex("03 01 02 03 04 FF 00"))));
  ASSERT_TRUE(wait_events("QOV3703001:1", {"LEVEL=0.75d", "WORKING=false"}));
}

// A Smart-Ack client's settings go to it with its next exchange: the
// configuration byte of its reply (bits 16-23 of its flags).
TEST_F(EnoSetDaemon, ASmartAckClientGetsItsSettingsWithTheNextExchange) {
  // 262306 is 0400A2 in hex, so the stored configuration byte is 04; with PIR_SENS at 1 the client
  // is sent 08.
  start_with({"37 07001 HM-Sec-SC", " PARAM 'ttyEO0' 16909060 262306 " + std::to_string(time(nullptr)) + " 16909087 20 90"});
  module_.clear();
  set("QOV3707001:1", "PIR_SENS", v_int(1));
  ASSERT_TRUE(wait_radio(1, 5000)) << log();
  EXPECT_EQ(radio()[0], to_hex(esp3_frame(0x01, from_hex("D2 08 01 A2 B3 C4 00"), from_hex("03 01 02 03 04 FF 00"))));
  EXPECT_EQ(get("QOV3707001:1", "PIR_SENS"), v_int(1));
  // That nothing more is sent cannot be waited for as an event, so the test lets some time pass
  // and counts again.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(radio().size(), 1u) << "sent once";
}

// Settings of every kind: put, read back, kept across a restart.
TEST_F(EnoSetDaemon, SettingsOfEveryKindReadBackAndSurviveARestart) {
  // Values are written as text and read back in the type of the parameter: the text 1 comes back
  // as true for INVERT but as the number 1 for DRIVING_MODE.
  struct setting {
    const char* address;
    const char* name;
    const char* written;
    Value read;
  };
  const std::vector<setting> settings = {
      {"QOV3300001", "LONGPRESS_TIME", "1.2", v_double(1.2)},
      {"QOV3300001", "INSTANT_LONGPRESS", "1", v_bool(true)},
      {"QOV3400001", "CODE", "0A0B0C0D", v_str("0A0B0C0D")},
      {"QOV3400001", "CYCLIC_INFO_MSG", "0", v_bool(false)},
      {"QOV3500001:2", "AWAY_TIME", "120", v_int(120)},
      {"QOV3501001", "EEP", "7", v_int(7)},
      {"QOV3501001:1", "TEMP_OFFSET", "-1.5", v_double(-1.5)},
      {"QOV3502001:1", "HUM_OFFSET", "2", v_double(2)},
      {"QOV3503001:1", "TIMER_SET", "300", v_int(300)},
      {"QOV3503001:3", "LOW_BAT_LIMIT", "2.4", v_double(2.4)},
      {"QOV3504001:1", "HISTORY_BUFFER", "10", v_int(10)},
      {"QOV3505001:1", "TEMP_OFFSET", "0.5", v_double(0.5)},
      {"QOV3506001:3", "SETPOINT_STEP", "0.25", v_double(0.25)},
      {"QOV3506001:3", "SETPOINT_RANGE", "5", v_int(5)},
      {"QOV3507001", "LOW_BAT_LIMIT", "2.2", v_double(2.2)},
      {"QOV3507001", "CMD_EXEC", "echo window", v_str("echo window")},
      {"QOV3508001:1", "CMD_EXEC", "echo dim", v_str("echo dim")},
      {"QOV3509001:2", "ACTIVE", "0", v_bool(false)},
      {"QOV3510001", "EEP", "4", v_int(4)},
      {"QOV3600003", "COMMAND", "5", v_int(5)},
      {"QOV3600003:1", "INVERT", "1", v_bool(true)},
      {"QOV3600003:1", "ID", "9", v_int(9)},
      {"QOV3601002:1", "CODE", "01020311", v_str("01020311")},
      {"QOV3602002:1", "REFERENCE_RUNNING_TIME_BOTTOM_TOP", "25", v_int(25)},
      {"QOV3602002", "INVERT", "1", v_bool(true)},
      {"QOV3603001", "ID", "10", v_int(10)},
      {"QOV3604001:2", "TN", "1200", v_int(1200)},
      {"QOV3604001:2", "XP", "3.5", v_double(3.5)},
      {"QOV3605001:2", "CMD", "2,3,4,5", v_str("2,3,4,5")},
      {"QOV3700001:3", "LEVEL_ON", "50", v_int(50)},
      {"QOV3701001:1", "MSG_FOR_POS_UP", "1", v_int(1)},
      {"QOV3702001:1", "ID", "3", v_str("3")},
      {"QOV3703002", "BIDI", "0", v_bool(false)},
      {"QOV3704001:1", "REFERENCE_RUNNING_TIME_SLATS", "1.5", v_double(1.5)},
      {"QOV3704001:1", "DRIVING_MODE", "1", v_int(1)},
      {"QOV3705001", "CYCLIC_INFO_MSG", "0", v_bool(false)},
      {"QOV3706001", "LOW_BAT_LIMIT", "30", v_int(30)},
      {"QOV3707001", "LOW_BAT_LIMIT", "15", v_int(15)},
  };
  std::vector<std::string> store;
  for (const setting& s : settings) {
    const std::string a = s.address;
    // QOV3501001:1 becomes the header 35 01001, without its channel. A device with several
    // settings is stored once, and no PARAM line follows, so it starts without stored values.
    const std::string header = a.substr(3, 2) + " " + a.substr(5, 5) + " HM-RC-19";
    if (std::find(store.begin(), store.end(), header) == store.end()) store.push_back(header);
  }
  start_with(store);
  // All writes come before the first check, so a setting that disturbs another one is noticed too.
  for (const setting& s : settings) put(s.address, s.name, v_str(s.written));
  auto check = [&](const char* when) {
    for (const setting& s : settings) {
      const Value set = call("getParamset", {v_str(s.address), v_str("MASTER")}).result;
      const Value* v = set.member(s.name);
      // Inside the lambda a failed ASSERT leaves only the lambda: the rest of this round is
      // skipped, but the restart and the second round still run.
      ASSERT_NE(v, nullptr) << s.address << " " << s.name << " " << when;
      // Fractions may differ by rounding after the way through text and store, so two doubles are
      // compared with a tolerance. A value of another type has to match exactly, type included.
      if (v->tag == qovtest::Tag::Double && s.read.tag == qovtest::Tag::Double)
        EXPECT_NEAR(v->d, s.read.d, 1e-6) << s.address << " " << s.name << " " << when;
      else
        EXPECT_EQ(*v, s.read) << s.address << " " << s.name << " " << when;
    }
  };
  check("after putParamset");
  // The second round reads what the stopped daemon left in the store, so it finds settings that
  // were held in memory but not saved.
  stop();
  restart_and_register();
  check("after a restart");
}

}  // namespace
