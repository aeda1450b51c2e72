// Decoding of VLD telegrams, UTE teach-in queries and Smart-Ack learn
// requests: the answers sent, the actuators' status and measurements, the
// window handle, multisensor, key and Smart-Ack client.
#include <algorithm>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "tests/enocean/enocean_decode_fixture.h"

namespace {

using M = eno_vld_switch_device;
using H = eno_handle_device;
using W = eno_vld_actuator_device;
using B = eno_vld_blind_device;
using S5 = eno_multisensor_device;
using K = eno_d203_device;
using Q = eno_smartack_device;
using strings = std::vector<std::string>;

constexpr uint32_t VLD = 0x0C0D0E0F;

// Waits for a number of full lines rather than for any text, as two commands may write to one
// file. It gives up after about five seconds with an empty string, so the caller's comparison
// fails.
std::string wait_file(const std::string& path, size_t lines = 1) {
  for (int i = 0; i < 500; i++) {
    std::ifstream f(path);
    std::string text((std::istreambuf_iterator<char>(f)), {});
    if (static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) >= lines) return text;
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return "";
}

// In the first byte of a query, bits 5 and 4 are the request: 01 in 0x90 asks for deletion, 10 in
// 0xA0 leaves it open and is taken as a teach-in. Bit 6 set would mean that no answer is wanted.
TEST_F(EnoDecode, UteTeachInIsAnsweredAndADeletionRequestRefused) {
  M* m = make<M>(37, 1);
  EXPECT_EQ(rx(ute(0x90, 0x01, 0x09, 0x033, VLD)), 0) << "a deletion request teaches nothing";
  EXPECT_EQ(m->code, 0u);
  EXPECT_EQ(sent(), strings{});
  // Makes the radio module confirm the next send. The answer needs this for the teach-in to be
  // completed.
  module_ok();
  EXPECT_EQ(rx(ute(0xA0, 0x01, 0x09, 0x033, VLD)), 1);
  // The answer is D4, then 91 for accepted, FF for the channels, 3300 for manufacturer 0x033 with
  // the low byte first, and 09 01 D2, the profile D2-01-09 backwards. The sender 01A2B3C4 and the
  // status 00 follow, and after the bar the optional data with the addressee 0C0D0E0F.
  EXPECT_EQ(sent(), strings{"D491FF330009" "01D201A2B3C400|030C0D0E0FFF00"});
  EXPECT_EQ(esp_id_number(m->code), VLD);
  EXPECT_FALSE(m->flags & 1);
  EXPECT_EQ(m->devtype, 3) << "the maker's metering plug";
  EXPECT_EQ(m->pending, 0x34);
  // The first status query is put off to five seconds after the teach-in.
  EXPECT_EQ(m->statusts, eno_dec::fake_now.tv_sec + 5);
  EXPECT_EQ(log_count("syslog: QOV3700001 LRN EnOcean BiDi sw-1-ch code(0C0D0E0F)"), 1u);
}

TEST_F(EnoDecode, UteTeachInWithoutAnAnswerWanted) {
  S5* s = make<S5>(37, 5001);
  // Bit 6 is set in 0xE0, so nothing is sent, and teach mode ends without the module having to
  // confirm anything.
  EXPECT_EQ(rx(ute(0xE0, 0x14, 0x41, 0x7FF, VLD)), 1);
  EXPECT_EQ(sent(), strings{});
  EXPECT_FALSE(s->flags & 1);
  EXPECT_EQ(log_count("syslog: QOV3705001 LRN EnOcean Multisensor D2-14-41 code(0C0D0E0F)"), 1u);
  K* k = make<K>(37, 6001);
  // The key's only profile has type 0x0A, so 0x0B is refused and the key goes on waiting. The
  // other sender id keeps the multisensor, already taught with VLD, out of this.
  EXPECT_EQ(rx(ute(0x40, 0x03, 0x0B, 0x7FF, VLD + 1)), 0) << "another TYPE than the key's";
  EXPECT_TRUE(k->flags & 1);
}

// The sender id is stored before the answer goes out, but teach mode is left and the log line
// written only once the module has confirmed the send. Here no confirmation was prepared, so the
// device has its code and is still in teach mode.
TEST_F(EnoDecode, AFailedUteAnswerLeavesTeachModeOn) {
  H* h = make<H>(37, 1001);
  EXPECT_EQ(rx(ute(0x80, 0x06, 0x01, 0x7FF, VLD)), 1);
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_EQ(esp_id_number(h->code), VLD);
  EXPECT_TRUE(h->flags & 1);
  EXPECT_EQ(log_count("LRN EnOcean SODA"), 0u);
}

// A query names one actuator with several outputs, and the waiting devices share them in turn: one
// channel, one channel, then two. The iomap entry is the I/O channel plus one, so that 0 can mean
// no map.
TEST_F(EnoDecode, OneUteQueryTeachesTheChannelsOfSeveralDevices) {
  W* first = make<W>(37, 2001, 0, "1");
  W* second = make<W>(37, 2002, 0, "1");
  W* third = make<W>(37, 3001, 0, "2");
  // One confirmation is enough, as the three devices share a single answer.
  module_ok();
  EXPECT_EQ(rx(ute(0xA0, 0x01, 0x11, 0x005, VLD)), 3);
  EXPECT_EQ(sent().size(), 1u) << "one answer for the query";
  EXPECT_EQ(first->iomap[0], 1);
  EXPECT_EQ(second->iomap[0], 2);
  EXPECT_EQ(third->iomap[0], 3);
  EXPECT_EQ(third->iomap[1], 4);
  EXPECT_FALSE(third->flags & 1);
  EXPECT_EQ(log_count("syslog: QOV3702002 LRN EnOcean BiDi sw-1ch-omnio code(0C0D0E0F)"), 1u);
  EXPECT_EQ(log_count("syslog: QOV3703001 LRN EnOcean BiDi dimm-2ch-omnio code(0C0D0E0F)"), 1u);
  // Status of I/O channel 1 reaches the device that mapped it.
  rx(vld({0x04, 0x01, 0x64}, VLD));
  // I/O channel 1 is stored as 2 in the second device's iomap[0], so the status arrives there as
  // its own channel 1. The first device, mapped to I/O channel 0, must stay as it was.
  EXPECT_EQ(events(), (strings{"1.STATE=1", "1.WORKING=0"}));
  EXPECT_EQ(second->state[0], 100);
  EXPECT_EQ(first->state[0], 0);
  // Without a map the I/O channel is the channel's index.
  W* plain = make<W>(37, 2003, VLD + 1);
  // Without a map, I/O channel 1 would be index 1. The device has one channel only, so the
  // telegram must be dropped and not written past its end.
  rx(vld({0x04, 0x01, 0x64}, VLD + 1));
  EXPECT_EQ(events(), strings{}) << "no second channel";
  // 0x32 is 50, but a switch knows only off and on, so any such level is kept as 100.
  rx(vld({0x04, 0x00, 0x32}, VLD + 1));
  EXPECT_EQ(plain->state[0], 100) << "a switch reports on";
}

TEST_F(EnoDecode, DimmerStatusConfirmsThePendingCommand) {
  W* w = make<W>(37, 3001, VLD);
  // Bit 7 of the state marks a command that is still waiting for its status. The report of 0x28 =
  // 40 equals the target, so the bit goes and the plain level stays.
  w->state[0] = 0x80;
  w->target[0] = 40;
  rx(vld({0x04, 0x00, 0x28}, VLD));
  EXPECT_EQ(w->state[0], 40) << "confirmed";
  EXPECT_EQ(value(events(), "1.LEVEL"), "0.4");
  w->timer[0] = eno_dec::fake_now.tv_sec + 100;
  // Level 10 comes with no command waiting, so someone changed it at the device and the running
  // on-time no longer holds. Bits 6 and 5 of the second byte are the error level, 3 here, and bit
  // 7 of the third byte is clear, which means that local control is off.
  rx(vld({0x04, 0x60, 0x0A}, VLD));
  EXPECT_EQ(w->timer[0], 0) << "changed by hand: the on-time is over";
  EXPECT_EQ((w->flags >> 8) & 3, 3u);
  EXPECT_TRUE(w->flags & (1u << 6)) << "local control off";
}

TEST_F(EnoDecode, MeteringSwitchStatusPowerAndItsCommand) {
  M* m = make<M>(37, 5, VLD);
  const std::string file = root + "/plug.txt";
  // ~22 stands for a double quote in the stored command. The shell takes the quotes away again, so
  // the file holds only the device name and the value.
  m->cmd_exec = "echo ~22$DEVICE$ $VALUE$~22 >> " + file;
  m->levelon = 10;
  m->leveloff = 2;
  // 0xE4 is bit 7 for local control, hence INHIBIT=0, plus 0x64 = 100 for on.
  rx(vld({0x04, 0x00, 0xE4}, VLD));  // on, local control on
  EXPECT_EQ(events(), (strings{"1.INHIBIT=0", "1.STATE=1", "1.WORKING=0"}));
  EXPECT_TRUE(m->pending & 2) << "a measurement is wanted";
  EXPECT_FALSE(m->flags & (1u << 14)) << "on only above LEVEL_ON";
  // Sends a power measurement and returns its events: 0x60 is the unit watt for channel 0,
  // followed by the value in four bytes, highest first.
  auto power = [&](uint32_t w) {
    rx(vld({0x07, 0x60, static_cast<uint8_t>(w >> 24), static_cast<uint8_t>(w >> 16), static_cast<uint8_t>(w >> 8),
            static_cast<uint8_t>(w)},
           VLD));
    return events();
  };
  // Channel 3 works with two thresholds: it goes on above levelon = 10 and off below leveloff = 2.
  // A power of 5 changes nothing, so a load wavering around one threshold does not make it
  // flicker.
  EXPECT_EQ(power(12), (strings{"2.POWER=12", "3.STATE=1"}));
  // Waiting here lets the first child finish before the second one starts, which fixes the order
  // of the lines checked later.
  EXPECT_EQ(wait_file(file, 1), "QOV3700005 1\n");
  EXPECT_EQ(power(5), strings{"2.POWER=5"}) << "between the levels";
  EXPECT_EQ(power(1), (strings{"2.POWER=1", "3.STATE=0"}));
  EXPECT_EQ(wait_file(file, 2), "QOV3700005 1\nQOV3700005 0\n");
  // Energy in Ws, kept in Wh.
  rx(vld({0x07, 0x00, 0x00, 0x00, 0x1C, 0x20}, VLD));
  // 0x1C20 is 7200 Ws, and 7200 / 3600 = 2 Wh.
  EXPECT_EQ(m->sum, 2u);
  EXPECT_EQ(value(events(), "2.ENERGY_COUNTER"), "2");
  // Over current forces the output off.
  rx(vld({0x04, 0x80, 0x64}, VLD));
  // The same telegram claims the output is on with 0x64; the over-current bit in the second byte
  // takes precedence.
  EXPECT_EQ(m->state & 1, 0);
  EXPECT_EQ(value(events(), "1.ERROR_OVERLOAD"), "1");
  // After a power cut the output follows POWERUP_ACTION, without STATE.
  m->flags = (m->flags & ~0x30u) | 0x10;
  // An output value of 0x7F tells no state, so the state is taken from the two-bit setting at bits
  // 4 and 5 of flags, here 1 for on.
  rx(vld({0x04, 0x00, 0x7F}, VLD));
  EXPECT_EQ(m->state & 1, 1);
  EXPECT_EQ(value(events(), "1.STATE"), "");
}

TEST_F(EnoDecode, WindowHandleDeclaresWhatItReportsFirst) {
  H* h = make<H>(37, 1001, VLD);
  // A new handle gets its configuration with its first sensor message: vacation off.
  module_ok();
  // No temperature (0xFF): the handle's values are declared, nothing reported.
  const std::vector<uint8_t> first = {0x00, 0x00, 0x2F, 0xFF, 0xF0, 0xFF, 80, 0x01, 0x00, 0x80};
  // The first sensor message only shows which fields the handle really fills, and devtype collects
  // them as bits. Values are reported from the next message on, once the channels are declared, so
  // the same bytes are sent twice.
  rx(vld(first, VLD));
  EXPECT_EQ(sent(), strings{"D28040000000" "01A2B3C400|030C0D0E0FFF00"});
  EXPECT_EQ(events(), strings{});
  EXPECT_EQ(h->devtype, 0x687) << "alarms, handle, vacation, humidity, brightness";
  rx(vld(first, VLD));
  // Humidity comes in half percents, 80 giving 40, and brightness is 0x0100 = 256.
  EXPECT_EQ(events(), (strings{"1.STATE=0", "4.HUMIDITY=40", "4.BRIGHTNESS=256", "2.BAT_STATE=80"}))
      << "down: MSG_FOR_POS_DOWN closed";
  // The key of channel 5 held for 0.9 s: a long press.
  std::vector<uint8_t> key = first;
  key[3] = 0xF1;
  // The first message had no valid key field, so the bit for channel 5 is set by hand before its
  // key events can be expected.
  h->devtype = static_cast<uint16_t>(h->devtype | 0x20);
  h->_sync_paramsets(h, 99, 0);
  rx(vld(key, VLD));
  EXPECT_EQ(value(events(), "5.WORKING"), "1");
  later(9);
  // The low half of this byte goes from 1 for pressed to 2 for released; the press lasts from the
  // telegram before to this one, 9 tenths of a second.
  key[3] = 0xF2;
  rx(vld(key, VLD));
  const strings ev = events();
  EXPECT_EQ(value(ev, "5.KEYPRESS_TIME"), "0.9");
  EXPECT_EQ(value(ev, "5.PRESS_LONG"), "1");
  // A configuration waiting to be sent goes out before the next sensor message.
  h->flags |= 8;
  h->vm = 1;
  h->cfg = 0x12;
  h->want_interval = 900;
  h->want_blink = 3;
  module_ok();
  rx(vld(key, VLD));
  // The waiting settings can be read in the bytes: 0384 is the interval 900 and 03 the blink
  // value.
  EXPECT_EQ(sent(), strings{"D280A4038403" "01A2B3C400|030C0D0E0FFF00"});
  // A sent interval is cleared, so it does not go out again with each sensor message; cfgts notes
  // when it was sent.
  EXPECT_EQ(h->want_interval, 0);
  EXPECT_EQ(h->cfgts, eno_dec::fake_now.tv_sec);
  // The handle's configuration report.
  rx(vld({0x10, 0xC0, 0x01, 0x2C, 0x05}, VLD));
  EXPECT_EQ(h->cfg, 0x12);
  // The interval in the report is 0x012C = 300, kept apart from the wanted one.
  EXPECT_EQ(h->cfg_a, 300);
  EXPECT_EQ(value(events(), "2.VACATION"), "1");
}

// 0x7F in place of a position or an angle means that it is not given, and must cause no event. The
// high half of the last byte is the channel counted from 0, so 0x14 is channel 2.
TEST_F(EnoDecode, BlindReportsPositionAndAngle) {
  B* b = make<B>(37, 4001, VLD, "2");
  rx(vld({0x7F, 0x7F, 0x00, 0x14}, VLD));
  EXPECT_EQ(events(), strings{}) << "neither";
  rx(vld({0x19, 0x7F, 0x00, 0x14}, VLD));
  // The telegram counts 0x19 = 25 % closed, while LEVEL counts how far it is open: 1 - 0.25 =
  // 0.75. The level array keeps the raw 25.
  EXPECT_EQ(events(), strings{"2.LEVEL=0.75"});
  rx(vld({0x00, 0x32, 0x00, 0x04}, VLD));
  EXPECT_EQ(events(), (strings{"1.LEVEL=1", "1.LEVEL_SLATS=0.5"}));
  EXPECT_EQ(b->level[1], 25);
}

TEST_F(EnoDecode, MultisensorFieldsAndEnergy) {
  S5* s = make<S5>(37, 5001, VLD);
  // Temperature 0x3FE, humidity 100 (50 %), 1000 lux, acceleration codes, contact.
  const uint8_t t[9] = {0xFF, 0x99, 0x00, 0x7D, 0x07, 0xFB, 0xFF, 0x3E, 0x90};
  // The fields run across the byte borders: ten bits of temperature from FF 99, eight of humidity
  // from 99 00, then 17 of brightness. A shift by one bit would spoil all that follows.
  rx(vld(std::vector<uint8_t>(t, t + 9), VLD));
  // 0x3FE is a code and not a reading, so it is stored as a fixed limit instead of being scaled.
  EXPECT_EQ(s->temp, 10000);
  EXPECT_EQ(s->hum, 5000);
  EXPECT_EQ(s->illu, 1000u);
  EXPECT_EQ(s->acc_x, -5000) << "0x3FD";
  EXPECT_EQ(s->acc_y, 5000) << "0x3FE";
  EXPECT_TRUE(s->flags & (1u << 4));
  EXPECT_EQ(value(events(), "1.STATE"), "1");
  rx(telegram(0xD0, {0x06, 0}, VLD));
  EXPECT_EQ(events(), (strings{"0.LOWBAT=1", "1.BAT_STATE=0"}));
  rx(telegram(0xD0, {0x06, 70}, VLD));
  EXPECT_EQ(events(), (strings{"0.LOWBAT=0", "1.BAT_STATE=70"}));
  rx(telegram(0xD0, {0x06, 60}, VLD));
  // LOWBAT is reported only when it changes, so a second good reading brings BAT_STATE alone.
  EXPECT_EQ(events(), strings{"1.BAT_STATE=60"});
}

TEST_F(EnoDecode, KeyLongPressGivesItsTimeToTheCommand) {
  K* k = make<K>(37, 6001, VLD);
  const std::string file = root + "/key.txt";
  k->cmd_exec = "echo $STATE$ $KEYPRESSTIME$ $BATSTATE$ >> " + file;
  rx(vld({80, 3}, VLD));
  EXPECT_EQ(events(), (strings{"1.STATE=3", "1.WORKING=1", "1.BAT_STATE=80"}));
  // 23 tenths of a second between press and release: the event gives 2.3 seconds, while the
  // command gets 2300 milliseconds. On the press itself $KEYPRESSTIME$ is 0.
  later(23);
  rx(vld({80, 4}, VLD));
  EXPECT_EQ(events(), (strings{"1.STATE=4", "1.KEYPRESS_TIME=2.3", "1.WORKING=0", "1.BAT_STATE=80"}));
  // Two command children: either may write first.
  std::string both = wait_file(file, 2);
  std::vector<std::string> lines;
  for (size_t at = 0, nl; (nl = both.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(both.substr(at, nl - at));
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (strings{"3 0 80", "4 2300 80"}));
  rx(vld({5, 1}, VLD));
  EXPECT_EQ(value(events(), "0.LOWBAT"), "1");
}

TEST_F(EnoDecode, SmartAckLearnIsConfirmedOnlyInTeachMode) {
  // No client in teach mode: the learn request is discarded.
  EXPECT_EQ(learn_request(0xD2, 0x06, 0x11, 0x0E, 0x11223344, VLD), 0);
  // The fields are 03 for the command, 01F4 = 500 as the response time, the confirm code, the
  // postmaster and the client. Only the confirm code tells the two cases apart: 20 here, 00 once a
  // client has learnt.
  EXPECT_EQ(sent(), strings{"0301F420112233440C0D0E0F"});
  EXPECT_EQ(log_count("syslog: EnOcean SA_WR_LEARNCONFIRM delete mailbox addr(0C0D0E0F) via pm(11223344)"), 1u);
  Q* q = make<Q>(37, 7001);
  EXPECT_EQ(learn_request(0xD2, 0x06, 0x11, 0x0E, 0x11223344, VLD), 1);
  EXPECT_EQ(sent(), strings{"0301F400112233440C0D0E0F"});
  EXPECT_EQ(esp_id_number(q->code), VLD);
  EXPECT_EQ(esp_id_number(q->postmaster), 0x11223344u);
  EXPECT_FALSE(q->flags & 1);
  EXPECT_EQ(log_count("syslog: QOV3707001 LRN EnOcean SmartGuard D2-06-11 code(0C0D0E0F)"), 1u);
  // Its first status reports everything, the sensitivity as it was asked
  // for (normal); the reply goes after the events.
  module_ok();
  rx(vld({0x22}, VLD));
  EXPECT_EQ(events(), (strings{"2.PRE_ALARM=0", "2.ALARM=0", "2.PRE_ALARM_ENABLED=0", "2.PIR_SENS=0", "2.TILT=0",
                               "2.ALARM_ENABLED=0", "1.STATE=0"}));
  EXPECT_EQ(sent(), strings{"D20401A2B3C400|030C0D0E0FFF00"});
  module_ok();
  // 0x62 is the status before plus the bit 0x40, the alarm. Other unchanged values are left out,
  // while ALARM_ENABLED comes again with it.
  rx(vld({0x62}, VLD));
  EXPECT_EQ(events(), (strings{"2.ALARM=1", "2.ALARM_ENABLED=0"}));
  EXPECT_EQ(sent().size(), 1u) << "SEND_CMD: a reply to every status";
  rx(telegram(0xD0, {0x06, 10}, VLD));
  EXPECT_EQ(events(), (strings{"0.LOWBAT=1", "2.BAT_STATE=10"}));
}

// Index 0 is the one profile each kind has; an index beyond it gives 0, which must not be taken
// for a type number.
TEST_F(EnoDecode, VldProfileNumbers) {
  EXPECT_EQ(translate_qov3705_eep(0), 0x41);
  EXPECT_EQ(translate_qov3705_eep(1), 0);
  EXPECT_EQ(translate_qov3706_eep(0), 0x0A);
  EXPECT_EQ(translate_qov3706_eep(2), 0);
}

}  // namespace
