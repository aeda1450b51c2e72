// FS20 devices: kinds, descriptions and declarations, and the store lines
// written and read back, odd lines included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "registry/binrpc.h"
#include "registry/descriptions.h"
#include "stick/fs20_records.h"
#include "stick/stick.h"
#include "tests/stick/weather_env.h"

namespace {

using stick_test::StickEnv;

// Checks that FS20 devices declare what their kind calls for and that their state outlives the
// store. Devices are set up through parameters or directly in their records, written out, read
// back and compared both as text and as fields. The last test loads hand-written lines with values
// out of range, broken quotes and missing lines, and expects each record to exist with its values
// held to their limits. A round trip replaces the devices, so records are looked up again
// afterwards.
class Fs20Store : public StickEnv {
 protected:
  static uint32_t descriptions(device* d, uint16_t channel) {
    init_rpc(0);
    putarraynum(0);
    // The counter is only ever compared with its earlier value, so descriptions written before
    // this call do not matter. The buffer opened by init_rpc() is released once the difference is
    // taken.
    const uint32_t before = descriptions_written();
    d->_generate_description(d, channel, "QOV", "");
    const uint32_t n = descriptions_written() - before;
    free_rpc();
    return n;
  }
};

TEST_F(Fs20Store, KindsAndWhatTheyDeclare) {
  // Kind 6 belongs to another factory, so the FS20 one makes nothing.
  EXPECT_EQ(add_qov_fs20_device(6, 1, 0, nullptr), nullptr);
  device* motion = create(FS20_SENDER, 1, 0, "5");
  EXPECT_NE(get_device_paramset_rec(motion, 1, "MOTION"), nullptr);
  EXPECT_EQ(flags_of(motion, 1, "VALUE"), PF_INTERNAL);
  device* contact = create(FS20_SENDER, 2, 0, "7");
  const param_rec* state = get_device_paramset_rec(contact, 1, "STATE");
  ASSERT_NE(state, nullptr);
  EXPECT_STREQ(param_control(state), "DOOR_SENSOR.STATE");
  EXPECT_EQ(descriptions(contact, 2), 0u);
  // Channel 99 asks without naming a single channel and yields the contact's one description,
  // whereas channel 2 yields none.
  EXPECT_EQ(descriptions(contact, 99), 1u);
  device* relay = create(FS20_RELAY, 1);
  EXPECT_EQ(as_fs20_relay(relay)->enabled, 1);
  EXPECT_EQ(param_dflt(get_device_paramset_rec(relay, 1, "STATE")).i, 1);
  EXPECT_NE(get_device_paramset_rec(relay, 1, "TRANS5"), nullptr);
  EXPECT_EQ(ops_of(relay, 1, "HSS_TYPE"), OP_READ);
  // Made without create(), so that the only declarations are those of the channel 0 request in the
  // next line.
  device* sw = internal_add_device(FS20_SWITCH, 1, nullptr, 0, nullptr, nullptr);
  sw->_sync_paramsets(sw, 0, 0);
  EXPECT_EQ(sw->params->next, nullptr) << "channel 0: RSSI_PEER only";
  EXPECT_STREQ(param_name(sw->params), "RSSI_PEER");
  EXPECT_EQ(as_fs20_dimmer(create(FS20_DIMMER, 1))->last_code, -1);
}

TEST_F(Fs20Store, LinesAsWrittenAndReadBack) {
  device* sw = create(FS20_SWITCH, 1);
  auto* s = as_fs20_switch(sw);
  s->state = 1;
  s->ptime = 30;
  put_master(sw, 1, "CODE", "0A1B2C");
  device* sender = create(FS20_SENDER, 2);
  // Four digits are no FS20 code. The write has no effect, and the store line further down shows
  // '000000'.
  put_master(sender, 1, "CODE", "1234");
  // The text holds a double space, a tilde sequence and a line break, since a store entry has to
  // fit on one line. The break is written as ~0A, while ~22x goes out and comes back untouched.
  put_master(sender, 1, "CMD_EXEC", "echo '$STATE$ a  b' ~22x\nnext");
  put_master(sender, 1, "LINK_FS20_AKTOR", "200001");
  device* dim = create(FS20_DIMMER, 3);
  auto* d = as_fs20_dimmer(dim);
  put_master(dim, 1, "CODE", "ABCDEF");
  stick_test::test_now = 1700000000;
  // 0x28 is level 8/16 with the time bit, and 0x24 is 4 * 2^2 * 0.25 s = 4 s: a ramp from 0 to 0.5
  // in four seconds.
  const fs20_line rising{"ABCDEF", 0x28, 0x24};
  fs20_dimmer_command(d, rising);
  device* relay = create(FS20_RELAY, 4);
  auto* r = as_fs20_relay(relay);
  // Set in the record itself, because a write to HMSERIAL would ask a controller for the target.
  std::snprintf(r->ccud, sizeof r->ccud, "ABC0123456:1");
  put_master(relay, 1, "TRANS1", "17 0");
  put_master(relay, 1, "TRANS3", "18 16:10");

  // Copied before the round trip, as the record behind d is not to be used after it.
  const int32_t ramp_end = d->ramp_ts[1];
  store_round_trip();
  const std::string text = store_text();
  EXPECT_NE(text.find("\n1 30.000000 '0A1B2C' 0 0 0 ''\n CODE '' '0A1B2C' '' '' ''\n"), std::string::npos) << text;
  // An idle timer writes no TIMER line; only the dimmer's running ramp has one.
  EXPECT_EQ(text.find("\n TIMER 0"), std::string::npos);
  EXPECT_NE(text.find("\n0 '000000' 200001 0 0 0 '' 0 0\n SYSCMD echo '$STATE$ a  b' ~22x~0Anext\n"), std::string::npos);
  EXPECT_NE(text.find("\n TIMER 1 1 0.000000 0.500000 "), std::string::npos);
  // The numbers are from/to pairs. TRANS1 "17 0" gives 81 (64 + 17) and 64 (64 + 0), where 64
  // marks a used side; the two zeros after it are the empty TRANS2.
  EXPECT_NE(text.find("\n1 0 'ABC0123456:1'\n CODE '' '000000' '' '' ''\n TRANS 81 64 0 0 "), std::string::npos);

  auto* s2 = as_fs20_switch(internal_find_device(FS20_SWITCH, 1));
  ASSERT_NE(s2, nullptr);
  EXPECT_EQ(s2->ptime, 30.0);
  EXPECT_STREQ(s2->code, "0A1B2C");
  auto* sender2 = as_fs20_sender(internal_find_device(FS20_SENDER, 2));
  ASSERT_NE(sender2, nullptr);
  EXPECT_EQ(sender2->cmd_exec.value_or(""), "echo '$STATE$ a  b' ~22x\nnext");
  // The link was entered as 200001 and stored as a number, so reading it back restores the leading
  // zero.
  EXPECT_STREQ(sender2->linktoaktor, "0200001");
  EXPECT_STREQ(sender2->code, "000000");
  auto* d2 = as_fs20_dimmer(internal_find_device(FS20_DIMMER, 3));
  ASSERT_NE(d2, nullptr);
  EXPECT_EQ(d2->ramp_step, 1);
  EXPECT_EQ(d2->ramp_ts[1], ramp_end);
  // The ramp goes on after the restart.
  stick_test::test_now += 4;
  d2->_check_timer(d2, 1);
  EXPECT_EQ(d2->level, 0.5);
  auto* r2 = as_fs20_relay(internal_find_device(FS20_RELAY, 4));
  ASSERT_NE(r2, nullptr);
  EXPECT_STREQ(r2->ccud, "ABC0123456:1");
  EXPECT_EQ(value(r2, 1, "TRANS3"), "18 16:10.0");
}

TEST_F(Fs20Store, OddLinesAreReadAsFarAsTheyGo) {
  // Each record starts with a header of kind, number and type name, followed by its own lines. An
  // unknown line such as BOGUS is skipped, and the last header has no lines at all yet still makes
  // a device.
  load_store({"02 00001 HM-LC-Sw1-Pl", "7 99999999999 'TOOLONGCODE' 9 258 1", " TIMER 1 9 1 1 1 1 1 1",
        " CODE 'ttyACM0' 'AAAAAA' 'BBBBBB", " BOGUS",
        "03 00002 HM-Sec-SC", "x y z", " SYSCMD x",
        "04 00003 HM-LC-Dim1L-Pl", "5.5 -2 1 1e999 'CCCCCC'",
        "05 00004 HM-WS550STH-I", "0 0 'a b' 'DDDDDD' 'ttyUSB1'", " TRANS 1 2 3",
        "05 00005 HM-WS550STH-I"});
  auto* s = as_fs20_switch(internal_find_device(FS20_SWITCH, 1));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->state, 1);
  EXPECT_EQ(s->ptime, 1e6) << "held";
  EXPECT_STREQ(s->code, "AAAAAA") << "the CODE line comes last";
  EXPECT_EQ(s->repeat, 2);
  // 258 is 256 + 2, and only the low byte is kept.
  EXPECT_EQ(s->notimer, 2) << "the low byte";
  EXPECT_EQ(s->timer_step, 0) << "no such step";
  EXPECT_STREQ(s->iface_name, "ttyACM0");
  EXPECT_STREQ(s->code1, "") << "a word without its end quote is not read";
  auto* sender = as_fs20_sender(internal_find_device(FS20_SENDER, 2));
  ASSERT_NE(sender, nullptr);
  EXPECT_FALSE(sender->cmd_exec.has_value()) << "one character is no command";
  auto* d = as_fs20_dimmer(internal_find_device(FS20_DIMMER, 3));
  ASSERT_NE(d, nullptr);
  // 5.5 is held to the upper limit 1.0 and -2 to the lower limit 0.0. 1e999 overflows a double and
  // ends at the same 1e6 as a large finite time.
  EXPECT_EQ(d->level, 1.0);
  EXPECT_EQ(d->prelevel, 0.0);
  EXPECT_EQ(d->ptime, 1e6);
  EXPECT_STREQ(d->code, "CCCCCC");
  auto* r = as_fs20_relay(internal_find_device(FS20_RELAY, 4));
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r->ccud, "") << "no address";
  // The line has three numbers: 1 and 2 fill the first pair, 3 starts the second, and what is
  // missing stays 0.
  EXPECT_EQ(r->trans[1].from, 3u);
  EXPECT_EQ(r->trans[2].from, 0u);
  EXPECT_NE(internal_find_device(FS20_RELAY, 5), nullptr);
}

}  // namespace
