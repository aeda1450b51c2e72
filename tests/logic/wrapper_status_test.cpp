// The wrapper devices' text on the status page.
#include <sys/socket.h>

#include "tests/logic/wrapper_fixture.h"

namespace {

// Collects what _list_paramset writes to a socket, using a local pair in place of a client.
// Returns an empty string if the pair cannot be made.
std::string listed(device* d) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return "";
  d->_list_paramset(d, sv[0]);
  // The writing end has to be closed before the loop, or read would wait for more data instead of
  // returning 0 at the end.
  close(sv[0]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(sv[1], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(sv[1]);
  return out;
}

}  // namespace

TEST_F(WrapperTest, StatusTextOfEachKind) {
  device* s = make(31);
  set(s, -1, "HMSERIAL", "LEQ0123456:1");
  set(s, -1, "HMDATAPT", "TEMPERATURE");
  set(s, 1, "HISTORY_BUFFER", "10");
  set(s, 1, "HISTORY_WEIGHTED", "1");
  set(s, 1, "HISTORY_LEN", "2");
  set(s, 1, "HYSTERESIS", "0.5");
  set(s, 1, "BASEPT01", "1 2");
  // HISTORY_LEN 2 is in minutes and shows as 120s; the 0s is the time collected so far. Of the two
  // samples the unset one is not listed.
  EXPECT_EQ(listed(s), "\tCCU(,'LEQ0123456:1.TEMPERATURE')->H(10:weighted 120s 0s)->hyst(0.50)->dp('STATE') "
                       "samples(2)\n\t\t\t1.00 -> 2.00");

  device* w = make(1031);
  set(w, -1, "USE_HMDATAPT", "0");
  set(w, -1, "TIMER_SET", "30");
  set(w, 1, "CMD_EXEC_TRUE", "on");
  set(w, 1, "INHIBIT", "1");
  EXPECT_EQ(listed(w), "\tSTATE ->T(30s)\n\t\t\t-X-> CMD-true(on)");

  device* t = make(2031);
  set(t, 1, "USE_HMDATAPT", "0");
  set(t, 2, "CMD_EXEC", "run");
  set(t, 3, "TZ", "600");
  EXPECT_EQ(listed(t).find("disabled"), std::string::npos);
  set(t, 2, "ACTIVE", "0");
  // Channel 3 reports disabled as well, although ACTIVE was cleared on channel 2 alone.
  EXPECT_EQ(listed(t), "\tmode(0) T h(0.40)\n\tQOV9002031:1\tSET\n\tQOV9002031:2\tdisabled SET\n\t\t\tCMD(run)"
                       "\n\tQOV9002031:3\tdisabled tz(600) min(0)");

  device* k = make(3031);
  set(k, -1, "HMSERIAL", "LEQ1234567");
  as_keys(k)->src_type = "HM-OU-LED16";
  // 0x1B is 00 01 10 11, two bits per LED from the low end. LED 4 has 00 and shows as a dash.
  as_keys(k)->leds = 0x1B;  // LED 1 orange, 2 green, 3 red
  EXPECT_EQ(listed(k), "\tCCU(HM-OU-LED16,'LEQ1234567') ogr- ---- ---- ----");
}
