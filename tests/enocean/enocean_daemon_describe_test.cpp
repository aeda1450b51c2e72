// EnOcean devices of every kind through the running daemon: created from
// the paramset store, described with getDeviceDescription, and their
// paramsets with getParamsetDescription, decoded with the test codec and
// compared with answers written by hand from the declaration tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/methods_fixture.h"

namespace {

using methods_e2e::MethodsDaemon;
using qovtest::Message;
using qovtest::Value;
using qovtest::v_str;

// Units are compared character by character, so the expected text has to carry the degree sign as
// the same HTML entity the daemon sends.
constexpr const char* DEG = "&#176;C";

// One expected parameter: "NAME|TYPE|OPS|FLAGS|MIN|MAX|DEFAULT|UNIT|LIST|CONTROL"
// (fields from MIN on may be left out: BOOL and ACTION then mean 0..1 default 0,
// STRING empty bounds).
struct golden {
  // A plain address names the device itself; a colon and a number name one of its channels, with
  // :0 for the maintenance channel. The check helper relies on this form to tell the three apart.
  std::string address;
  // Either MASTER or VALUES, passed on unchanged as the second argument of the call.
  std::string set;
  // The order counts: the position of an entry is also its expected TAB_ORDER and its place among
  // the returned members. An empty list is a real expectation, namely that the call succeeds and
  // returns no parameters, apart from the INSTALL_TEST entry that the check helper adds for
  // channels.
  std::vector<std::string> params;
};

// Cuts at each bar without any escape, so no field can contain one. Empty fields are kept, because
// a field is known by its position alone: in "CODE|STRING|RW|V||||HHHHHHHH" the three empty bounds
// put the pattern into field 7, the unit.
std::vector<std::string> split(const std::string& s) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == '|') {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  // The last field has no bar after it, so the loop leaves it in cur and it must be added here.
  out.push_back(cur);
  // Pads a short text with empty fields, so that callers may index up to 9 without a length check.
  // "LEARN|BOOL|RW|V" yields four fields and gets six empty ones. Anything past the tenth field
  // would be cut off.
  out.resize(10);
  return out;
}

// Turns the letters into the OPERATIONS bit mask: R is 1, W is 2, E is 4. RE gives 5 and RWE gives
// 7. The order of letters does not matter, and an unknown letter adds nothing, so a typing slip
// shows up as a wrong number and not as an error here.
int ops_of(const std::string& t) {
  return (t.find('R') != std::string::npos ? 1 : 0) | (t.find('W') != std::string::npos ? 2 : 0) |
         (t.find('E') != std::string::npos ? 4 : 0);
}
int flags_of(const std::string& t) {
  return (t.find('V') != std::string::npos ? 1 : 0) | (t.find('I') != std::string::npos ? 2 : 0) |
         (t.find('S') != std::string::npos ? 8 : 0);
}

// The differences of one decoded parameter struct from its expected text.
std::string compare(const std::string& want, const std::string& key, const Value& got, int index) {
  // Differences are gathered as text and do not end the comparison at the first one, so a failing
  // test shows what is wrong with a parameter in one go. An empty result means a match. The caller
  // passes the position of the parameter for the TAB_ORDER check.
  const std::vector<std::string> f = split(want);
  std::ostringstream err;
  // Use this for members that must be present: it notes a missing one in err and returns null, so
  // the caller still has to test the pointer. Optional members are fetched with got.member
  // directly, which leaves no note.
  auto member = [&](const char* k) -> const Value* {
    const Value* v = got.member(k);
    if (!v) err << " no " << k << ";";
    return v;
  };
  // The name appears twice in an answer, as the key of the struct and as its ID member. Both are
  // compared with the same field, so the two cannot drift apart unnoticed.
  if (key != f[0]) err << " name " << key << ";";
  const Value* id = member("ID");
  const Value* type = member("TYPE");
  const Value* ops = member("OPERATIONS");
  const Value* flags = member("FLAGS");
  const Value* unit = member("UNIT");
  const Value* tab = member("TAB_ORDER");
  // The checks below read through these six pointers. The members that are missing have already
  // been named in err, so returning here loses nothing but the comparisons that could not be made.
  if (!id || !type || !ops || !flags || !unit || !tab) return err.str();
  if (id->s != f[0]) err << " ID " << id->s << ";";
  if (type->s != f[1]) err << " TYPE " << type->s << ";";
  if (ops->i != ops_of(f[2])) err << " OPERATIONS " << ops->i << ";";
  if (flags->i != flags_of(f[3])) err << " FLAGS " << flags->i << ";";
  if (unit->s != f[7]) err << " UNIT '" << unit->s << "';";
  // TAB_ORDER counts from 0 within one paramset, in the order of the expected list.
  if (tab->i != index) err << " TAB_ORDER " << tab->i << ";";
  // CONTROL is optional, and a missing one counts as empty text. A parameter with no control in
  // its expected text therefore fails if the daemon sends one with content, and a wanted control
  // fails if it is left out.
  const Value* control = got.member("CONTROL");
  if ((control ? control->s : "") != f[9]) err << " CONTROL '" << (control ? control->s : "") << "';";
  const char* bounds[3] = {"MIN", "MAX", "DEFAULT"};
  // The bounds sit in fields 4, 5 and 6 in this same order, so b serves as index for both the name
  // and the text. How the value is read depends on the type in field 1, because each type arrives
  // in a different member of Value.
  for (int b = 0; b < 3; b++) {
    const Value* v = member(bounds[b]);
    // The lambda has already recorded the missing bound; the other two are still compared.
    if (!v) continue;
    const std::string& w = f[4 + b];
    if (f[1] == "FLOAT") {
      // The expected number is rounded to single precision before the comparison: 4294967295
      // becomes 4294967296. The tolerance then grows with the size of the value, about 4295 for
      // that bound, but does not fall below 0.000001 for values under 1, so a bound of 0 can be
      // compared as well.
      const double expect = static_cast<float>(std::strtod(w.c_str(), nullptr));
      if (std::fabs(v->d - expect) > 1e-6 * std::max(1.0, std::fabs(expect)))
        err << " " << bounds[b] << " " << v->d << ";";
    } else if (f[1] == "BOOL" || f[1] == "ACTION") {
      // Empty text stands for the usual bounds, 0 for MIN, 1 for MAX and 0 for DEFAULT, where b is
      // 1 for MAX. A parameter that starts out true has to spell them out, as ACTIVE does with 0,
      // 1, 1.
      const int expect = w.empty() ? (b == 1 ? 1 : 0) : std::atoi(w.c_str());
      if (v->b != expect) err << " " << bounds[b] << " " << int(v->b) << ";";
    } else if (f[1] == "STRING") {
      // The bounds of a string are strings too, and are left empty in the expected texts. The
      // patterns such as HHHHHHHH or 1..8 belong to the unit and are compared there.
      if (v->s != w) err << " " << bounds[b] << " '" << v->s << "';";
    } else if (v->i != std::atoi(w.c_str())) {
      // INTEGER and ENUM end up here. The bounds of an ENUM are indexes into its list: the default
      // 4 of the first temperature profile list means the fifth name, 4BS-02-05. Empty text reads
      // as 0.
      err << " " << bounds[b] << " " << v->i << ";";
    }
  }
  // Fetched without the lambda, because for other types than ENUM the list has to be absent.
  const Value* list = got.member("VALUE_LIST");
  if (f[1] == "ENUM") {
    std::string joined;
    // The names are joined with commas to match the one field that holds them all, which works as
    // long as no name contains a comma. A missing list is read as an empty one and so turns up as
    // a difference from the wanted names, with no null access.
    for (const Value& item : list ? list->items : std::vector<Value>{}) joined += (joined.empty() ? "" : ",") + item.s;
    if (joined != f[8]) err << " VALUE_LIST '" << joined << "';";
  } else if (list) {
    // A list on a type that is not ENUM is itself a difference.
    err << " VALUE_LIST;";
  }
  return err.str();
}


// Recurring parameters as the declaration tables give them.
const std::string DEVICE = "DEVICE|STRING|RW|V", CODE = "CODE|STRING|RW|V||||HHHHHHHH", LEARN = "LEARN|BOOL|RW|V",
                  CYCLIC = "CYCLIC_INFO_MSG|BOOL|RW|V", INHIBIT = "INHIBIT|BOOL|RW|V",
                  CMD_T = "CMD_EXEC_TRUE|STRING|RW|V", CMD_F = "CMD_EXEC_FALSE|STRING|RW|V",
                  CMD = "CMD_EXEC|STRING|RW|V", LPT = "LONGPRESS_TIME|FLOAT|RW|V|0|9|0.5|s",
                  ILP = "INSTANT_LONGPRESS|BOOL|RW|V", TOFF = "TEMP_OFFSET|FLOAT|RW|V|-50|50|0|K",
                  HOFF = "HUM_OFFSET|FLOAT|RW|V|-50|50|0|%", STAT = "STATISTIC|BOOL|RW|V",
                  RESET_I = "RESET|BOOL|RW|I", RSSI = "RSSI_PEER|INTEGER|RE|V|-255|0|-255|dBm",
                  UNREACH = "UNREACH|BOOL|RE|VS", STICKY = "STICKY_UNREACH|BOOL|RWE|VS", LOWBAT = "LOWBAT|BOOL|RE|VS",
                  PS = "PRESS_SHORT|ACTION|E|V||||||BUTTON.SHORT", PL = "PRESS_LONG|ACTION|E|V||||||BUTTON.LONG",
                  WORKING = "WORKING|BOOL|RE|V", WORKING_VI = "WORKING|BOOL|RE|VI",
                  KPT = "KEYPRESS_TIME|FLOAT|RE|V|0|999|0|s", TOGGLE = "TOGGLE|ACTION|W|V",
                  INSTALL = "INSTALL_TEST|ACTION|W|VI", ID_BASE = "ID_BASE|STRING|R|V", LOCK = "LOCK|BOOL|RW|V",
                  ID = "ID|INTEGER|RW|V|0|127|0", TEACH = "TEACH|BOOL|RW|V", BIDI_CODE = "CODE|STRING|RW|V||||BiDi",
                  STATE_SWITCH_RWE = "STATE|BOOL|RWE|V||||||SWITCH.STATE",
                  STATE_DOOR = "STATE|BOOL|RE|V||||||DOOR_SENSOR.STATE",
                  ON_TIME = "ON_TIME|FLOAT|W|V|0|86400|0|s", BIDI = "BIDI|BOOL|RW|V",
                  POWER_W = "POWER|FLOAT|RE|V|0|4294967295|0|W", POS = "||NO_MSG,CLOSED,OPEN,TILTED",
                  RHS = "||CLOSED,TILTED,OPEN|RHS.STATE";
// The leading bar closes the default field, so T is appended straight after the default and lands
// in field 7. To add a control as well, "||TEMP.SETPOINT" follows, which leaves the list in field
// 8 empty. POS and RHS work alike but start with two bars, leaving the unit empty and filling the
// list. These strings must stay above the table that is built from them, since objects at this
// level are initialized in the order they are written.
const std::string T = std::string("|") + DEG;  // unit of the degree values

// Every kind in its state after a start from a store without settings.
const std::vector<std::string> all_kinds_store = {
    "33 00002 HM-PB-2-WM", "'' 0 5 -99 0 58368 -1 -5 0", "33 00003 HM-PB-2-WM", "'' 0 5 -99 0 58368 -1 -2 0",
    "33 00004 HM-PB-2-WM", "'' 0 5 -99 0 58368 0 0 0", "33 00005 HM-PB-2-WM", "'' 0 5 -99 0 58368 -1 -3 0",
    "34 00001 HM-Sec-SC", "35 00001 HM-RC-P1", "35 01001 HM-WS550STH-I", "35 02001 HM-WS550STH-I",
    "35 03001 HM-Sec-MDIR", "35 04001 HM-Sen-LI-O", "35 05001 HM-WDS100-C6-O", "35 06001 HM-CC-TC",
    "35 07001 HM-Sec-SC", "35 08001 HM-PB-2-WM", "35 09001 HM-EM-CMM", "35 10001 HM-WS550STH-I",
    "36 00001 HM-LC-Sw1-FM", " PARAM '' 0 112 0", "36 01001 HM-LC-Dim1T-FM", "36 02001 HM-LC-Bl1-FM",
    "36 03001 HM-CC-VD", "36 04001 HM-CC-VD", "36 05001 HM-RC-19", "37 00001 HM-ES-PMSw1-Pl",
    "37 01001 HM-Sec-RHS", "37 02001 HM-LC-Sw1-FM", "37 03001 HM-LC-Dim1T-FM", "37 04001 HM-LC-Ja1PBU-FM",
    "37 05001 HM-Sec-SC", "37 06001 HM-RC-P1", "37 07001 HM-Sec-SC"};

const std::vector<golden> all_kinds = {
    // 33: smoke detector, window handle, one key, window contact
    {"QOV3300002", "MASTER", {DEVICE, CODE, LEARN, INHIBIT}},
    {"QOV3300002:1", "MASTER", {CMD_T, CMD_F}},
    {"QOV3300002:0", "VALUES", {RSSI, LOWBAT}},
    {"QOV3300002:1", "VALUES", {"STATE|BOOL|RE|V||||||DANGER.STATE", "RESET|BOOL|W|V", INHIBIT}},
    {"QOV3300003", "MASTER", {DEVICE, CODE, LEARN}},
    {"QOV3300003:1", "MASTER",
     {"MSG_FOR_POS_C|ENUM|RW|V|0|3|3" + POS, "MSG_FOR_POS_B|ENUM|RW|V|0|3|2" + POS, "MSG_FOR_POS_A|ENUM|RW|V|0|3|1" + POS}},
    {"QOV3300003:1", "VALUES", {"STATE|ENUM|RE|V|0|2|0" + RHS}},
    {"QOV3300004", "MASTER", {DEVICE, CODE, "DB0|STRING|RW|V||||HH", LPT, ILP, LEARN, INHIBIT}},
    {"QOV3300004:1", "MASTER", {CMD_T, CMD_F}},
    {"QOV3300005:1", "MASTER", {"INVERT|BOOL|RW|V", CMD_T, CMD_F}},
    {"QOV3300005:1", "VALUES", {STATE_DOOR, INHIBIT}},
    // 34
    {"QOV3400001", "MASTER", {DEVICE, CODE, CYCLIC, LEARN}},
    {"QOV3400001:0", "VALUES", {RSSI, UNREACH}},
    {"QOV3400001:1", "MASTER", {}},
    {"QOV3400001:1", "VALUES", {STATE_DOOR}},
    // 35.0
    {"QOV3500001", "MASTER", {DEVICE, CODE, LEARN, INHIBIT}},
    {"QOV3500001:1", "MASTER", {LPT, ILP, CMD_T, CMD_F}},
    {"QOV3500001:2", "MASTER", {"AWAY_TIME|INTEGER|RW|V|30|900|90|s"}},
    {"QOV3500001:3", "MASTER", {"LOW_BAT_LIMIT|FLOAT|RW|V|2|3|2.6|V"}},
    {"QOV3500001:0", "VALUES", {LOWBAT, RSSI}},
    {"QOV3500001:1", "VALUES", {PS, PL, WORKING, KPT, INHIBIT}},
    {"QOV3500001:2", "VALUES", {"STATE|BOOL|RE|V||||||SWITCH.STATE", "NOTIFICATION|ACTION|E|V"}},
    {"QOV3500001:3", "VALUES", {"BAT_VOLTAGE|FLOAT|RE|V|0|3|0|V"}},
    // 35.1
    {"QOV3501001", "MASTER",
     {DEVICE, CODE,
      "EEP|ENUM|RW|V|0|24|4||4BS-02-01,4BS-02-02,4BS-02-03,4BS-02-04,4BS-02-05,4BS-02-06,4BS-02-07,4BS-02-08,"
      "4BS-02-09,4BS-02-0A,4BS-02-0B,4BS-02-10,4BS-02-11,4BS-02-12,4BS-02-13,4BS-02-14,4BS-02-15,4BS-02-16,"
      "4BS-02-17,4BS-02-18,4BS-02-19,4BS-02-1A,4BS-02-1B,4BS-02-20,4BS-02-30",
      CYCLIC, LEARN}},
    {"QOV3501001:1", "MASTER", {TOFF, STAT, RESET_I}},
    {"QOV3501001:0", "VALUES", {RSSI, UNREACH}},
    {"QOV3501001:1", "VALUES",
     {"TEMPERATURE|FLOAT|RE|V|-100|200|0" + T, "TEMP_MIN_24H|FLOAT|R|I|-100|200|0" + T,
      "TEMP_MAX_24H|FLOAT|R|I|-100|200|0" + T}},
    // 35.2
    {"QOV3502001", "MASTER",
     {DEVICE, CODE, "EEP|ENUM|RW|V|0|3|0||4BS-04-01,4BS-04-02,4BS-04-03,4BS-04-04", CYCLIC, LEARN}},
    {"QOV3502001:1", "MASTER", {TOFF, HOFF, STAT, RESET_I}},
    {"QOV3502001:1", "VALUES",
     {"TEMPERATURE|FLOAT|RE|V|-100|200|0" + T, "HUMIDITY|INTEGER|RE|V|0|100|0|%", "DEW_POINT|FLOAT|R|V|-100|100|0" + T,
      "ABS_HUMIDITY|FLOAT|R|V|0|500|0|g/m&#179;", "HUMIDITYF|FLOAT|RE|I|0|100|0|%",
      "TEMP_MIN_24H|FLOAT|R|I|-100|200|0" + T, "TEMP_MAX_24H|FLOAT|R|I|-100|200|0" + T,
      "HUM_MIN_24H|FLOAT|R|I|0|100|0|%", "HUM_MAX_24H|FLOAT|R|I|0|100|0|%"}},
    // 35.3
    {"QOV3503001", "MASTER",
     {DEVICE, CODE,
      "EEP|ENUM|RW|V|0|6|1||4BS-08-01,4BS-08-02,4BS-08-03,4BS-08-01 (FBH65),4BS-07-01,4BS-07-02,4BS-07-03", CYCLIC,
      LEARN}},
    {"QOV3503001:1", "MASTER",
     {"EVENT_FILTER_NUMBER|ENUM|RW|V|0|14|0||1,2,3,4,5,6,7,8,9,10,11,12,13,14,15", "TIMER_SET|INTEGER|RW|V|0|86400|0|s",
      "BRIGHTNESS_FILTER|ENUM|RW|V|0|7|0||1,2,3,4,5,6,7,8", "RETAIN_BRIGHTNESS|BOOL|RW|V"}},
    {"QOV3503001:2", "MASTER", {TOFF, STAT, RESET_I}},
    {"QOV3503001:3", "MASTER", {"LOW_BAT_LIMIT|FLOAT|RW|V|0|5.1|2.6|V"}},
    {"QOV3503001:0", "VALUES", {LOWBAT, RSSI, UNREACH}},
    {"QOV3503001:1", "VALUES", {"BRIGHTNESS|FLOAT|RE|V|0|9999|0|lx", "MOTION|BOOL|RE|V"}},
    {"QOV3503001:2", "VALUES",
     {"BRIGHTNESS|INTEGER|RE|V|0|9999|0|lx", "TEMPERATURE|FLOAT|RE|V|0|51|0" + T,
      "TEMP_MIN_24H|FLOAT|R|I|-100|200|0" + T, "TEMP_MAX_24H|FLOAT|R|I|-100|200|0" + T}},
    {"QOV3503001:3", "VALUES", {"BAT_VOLTAGE|FLOAT|RE|V|0|5.1|3|V"}},
    // 35.4
    {"QOV3504001", "MASTER",
     {DEVICE, CODE,
      "EEP|ENUM|RW|V|0|5|0||4BS-06-01 (FAH60),4BS-06-01,4BS-06-02,4BS-06-03,4BS-06-04,4BS-06-05", CYCLIC, LEARN}},
    {"QOV3504001:1", "MASTER", {"HISTORY_BUFFER|INTEGER|RW|V|1|30|1"}},
    {"QOV3504001:1", "VALUES",
     {"LUX|FLOAT|RE|V|0|60000|0|Lux", "BRIGHTNESS|INTEGER|RE|I|0|60000|0|lx", "BAT_VOLTAGE|FLOAT|RE|V|0|5.1|0|V",
      "MEDIAN|FLOAT|R|I|0|60000|0|lux", "MEAN|FLOAT|R|I|0|60000|0|lux", "TEMPERATURE|FLOAT|RE|I|-100|200|0" + T}},
    // 35.5
    {"QOV3505001", "MASTER", {DEVICE, CODE, CYCLIC, LEARN}},
    {"QOV3505001:1", "MASTER", {TOFF, STAT, RESET_I}},
    {"QOV3505001:1", "VALUES",
     {"TEMPERATURE|FLOAT|RE|V|-40|80|0" + T, "BRIGHTNESS|INTEGER|RE|V|0|150000|0|lx", "WIND_SPEED|FLOAT|RE|V|0|70|0|m/s",
      "RAINING|BOOL|RE|V", "TEMP_MIN_24H|FLOAT|R|I|-40|80|0" + T, "TEMP_MAX_24H|FLOAT|R|I|-40|80|0" + T}},
    {"QOV3505001:2", "VALUES",
     {"BRIGHTNESS_WEST|INTEGER|RE|V|0|150000|0|lx", "BRIGHTNESS_SOUTH|INTEGER|RE|V|0|150000|0|lx",
      "BRIGHTNESS_EAST|INTEGER|RE|V|0|150000|0|lx"}},
    // 35.6 with profile 4BS-10-03
    {"QOV3506001", "MASTER",
     {DEVICE, CODE,
      "EEP|ENUM|RW|V|0|30|2||4BS-10-01,4BS-10-02,4BS-10-03,4BS-10-04,4BS-10-05,4BS-10-06,4BS-10-07,4BS-10-08,"
      "4BS-10-09,4BS-10-0A,4BS-10-0B,4BS-10-0C,4BS-10-0D,4BS-10-10,4BS-10-11,4BS-10-12,4BS-10-13,4BS-10-14,"
      "4BS-10-15,4BS-10-16,4BS-10-17,4BS-10-18,4BS-10-19,4BS-10-1A,4BS-10-1B,4BS-10-1C,4BS-10-1D,4BS-10-1E,"
      "4BS-10-1F,4BS-10-20,4BS-10-21",
      CYCLIC, LEARN}},
    {"QOV3506001:1", "MASTER", {TOFF, HOFF, STAT, RESET_I}},
    {"QOV3506001:3", "MASTER",
     {"SETPOINT_RANGE|INTEGER|RW|V|1|100|8" + T, "SETPOINT_STEP|FLOAT|RW|V|0.1|1|0.5" + T, CMD_T, CMD_F}},
    {"QOV3506001:0", "VALUES", {LOWBAT, RSSI, UNREACH}},
    {"QOV3506001:1", "VALUES",
     {"TEMPERATURE|FLOAT|R|V|-100|200|0" + T, "HUMIDITY|INTEGER|R|I|0|100|0|%", "DEW_POINT|FLOAT|R|I|-100|100|0" + T,
      "ABS_HUMIDITY|FLOAT|R|I|0|500|0|g/m&#179;", "HUMIDITYF|FLOAT|R|I|0|100|0|%",
      "TEMP_MIN_24H|FLOAT|R|I|-100|200|0" + T, "TEMP_MAX_24H|FLOAT|R|I|-100|200|0" + T,
      "HUM_MIN_24H|FLOAT|R|I|0|100|0|%", "HUM_MAX_24H|FLOAT|R|I|0|100|0|%"}},
    {"QOV3506001:2", "VALUES", {"SETPOINT|FLOAT|RWE|V|5|30|20" + T + "||TEMP.SETPOINT"}},
    {"QOV3506001:3", "VALUES",
     {"SETPOINT|FLOAT|RE|V|0|40|20" + T, "VALUE|INTEGER|RE|I|0|3|0", "SETPOINT_DIFF|INTEGER|RE|V|0|255|128",
      "SETPOINT_DIFF_C|FLOAT|RE|V|-50|50|0" + T, "SPEED|INTEGER|RE|I|0|7|0"}},
    // 35.7 with profile 4BS-14-01
    {"QOV3507001", "MASTER",
     {DEVICE, CODE,
      "EEP|ENUM|RW|V|0|9|0||4BS-14-01,4BS-14-02,4BS-14-03,4BS-14-04,4BS-14-05,4BS-14-06,4BS-14-07,4BS-14-08,"
      "4BS-14-09,4BS-14-0A",
      CYCLIC, LEARN, "LOW_BAT_LIMIT|FLOAT|RW|V|0|5.0|2.6|V", CMD}},
    {"QOV3507001:1", "MASTER", {}},
    {"QOV3507001:3", "MASTER", {}},
    {"QOV3507001:1", "VALUES", {STATE_DOOR, INHIBIT}},
    {"QOV3507001:2", "VALUES",
     {"BAT_VOLTAGE|FLOAT|RE|V|0|5.0|0|V", "BRIGHTNESS|INTEGER|RE|I|0|1000|0|lx", "MOTION|BOOL|RE|I", "LOCK|BOOL|RE|I"}},
    {"QOV3507001:3", "VALUES", {"STATE|ENUM|RE|I|0|2|0" + RHS, "INHIBIT|BOOL|RW|I"}},
    // 35.8
    {"QOV3508001", "MASTER", {DEVICE, CODE, LEARN}},
    {"QOV3508001:1", "MASTER", {CMD}},
    {"QOV3508001:0", "VALUES", {RSSI}},
    {"QOV3508001:1", "VALUES", {"LEVEL|FLOAT|RE|V|0|1|0|100%||DIMMER.LEVEL", INHIBIT}},
    // 35.9 with profile 4BS-12-00
    {"QOV3509001", "MASTER", {DEVICE, CODE, "EEP|ENUM|RW|V|0|5|0||4BS-12-00,4BS-12-01,4BS-12-02,4BS-12-03", CYCLIC, LEARN}},
    {"QOV3509001:16", "MASTER", {"ACTIVE|BOOL|RW|V|0|1|1", "RESET|BOOL|RW|V", "SETMETER|FLOAT|RW|V|0|999999999|0"}},
    {"QOV3509001:0", "VALUES", {RSSI, UNREACH}},
    {"QOV3509001:16", "VALUES",
     {"POWER|FLOAT|RE|V|0|4294967295|0|1/s", "ENERGY_COUNTER|FLOAT|RE|V|0|4294967295|0",
      "SUM_1H|FLOAT|RE|V|0|4294967295|0", "SUM_24H|FLOAT|RE|V|0|4294967295|0", "METER|FLOAT|RE|V|0|999999999|0"}},
    // 35.10 with TYPE 0x0C
    {"QOV3510001", "MASTER",
     {DEVICE, CODE,
      "EEP|ENUM|RW|V|0|9|9||4BS-09-02,4BS-09-04,4BS-09-05,4BS-09-06,4BS-09-07,4BS-09-08,4BS-09-09,4BS-09-0A,"
      "4BS-09-0B,4BS-09-0C",
      CYCLIC, LEARN}},
    {"QOV3510001:1", "MASTER",
     {"VALUE_FILTER|ENUM|RW|V|0|36|0||ALL,0: VOCT,1: Formaldehyde,2: Benzene,3: Styrene,4: Toluene,"
      "5: Tetrachlorethylene,6: Xylene,7: n-Hexane,8: n-Octane,9: Cyclopentane,10: Methanol,11: Ethanol,"
      "12: 1-Pentanol,13: Acetone,14: ethylene Oxide,15: Acetaldehyde ue,16: Acetic Acid,17: Propionice Acid,"
      "18: Valeric Acid,19: Butyric Acid,20: Ammoniac,22: Hydrogen Solfide,23: Dimethylsulfide,24: 2-Butanol,"
      "25: 2-Methylpropanol,26: Diethyl ether,27: Naphtalene,28: 4-Phenylcylohexene,29: Limonene,"
      "30: Trichloroethylene,31: Isovaleric acid,32: Indolene,33: Cadaverine,34: Putrescine,35: Caproic acid,"
      "255: Ozone",
      "LOW_BAT_LIMIT|FLOAT|RW|I|0|5.1|2.6|V", "TEMP_OFFSET|FLOAT|RW|I|-50|50|0|K", "HUM_OFFSET|FLOAT|RW|I|-50|50|0|%"}},
    {"QOV3510001:0", "VALUES", {LOWBAT, RSSI, UNREACH}},
    {"QOV3510001:1", "VALUES",
     {"PM_1|INTEGER|R|I|0|511|0|&#181;g/m&#179;", "PM_25|INTEGER|R|I|0|511|0|&#181;g/m&#179;",
      "PM_10|INTEGER|R|I|0|511|0|&#181;g/m&#179;", "TEMPERATURE|FLOAT|R|I|-100|200|0" + T,
      "HUMIDITY|INTEGER|R|I|0|100|0|%", "HUMIDITYF|FLOAT|R|I|0|100|0|%", "VALUE|FLOAT|R|V|0|655360000|0|ppb",
      "VALUE_ID|INTEGER|R|V|0|36|0", "BAT_VOLTAGE|FLOAT|R|I|0|5.1|0|V"}},
    // 36.0 of eight channels, COMMAND "RPS"
    {"QOV3600001", "MASTER",
     {DEVICE, ID_BASE, LOCK, "COMMAND|ENUM|RW|V|0|5|0||RPS,RPS-2,1BS,4BS-38-08,4BS-Eltako,4BS-38-09", CYCLIC,
      "DEV_TIMER|BOOL|RW|V"}},
    {"QOV3600001:8", "MASTER",
     {ID, TEACH, "INVERT|BOOL|RW|V", BIDI_CODE,
      "EEP|ENUM|RW|V|0|10|0||4BS-11-01,4BS-11-04,4BS-12-01,RPS-A,RPS-B,RPS-C,RPS-D,RPS-A-INV,RPS-B-INV,RPS-C-INV,"
      "RPS-D-INV",
      "LEARN|BOOL|RW|I"}},
    {"QOV3600001:0", "VALUES", {RSSI, UNREACH, STICKY}},
    {"QOV3600001:8", "VALUES",
     {STATE_SWITCH_RWE, "ON_TIME|FLOAT|W|V|0|6553.5|0|s", WORKING_VI, TOGGLE, POWER_W,
      "ENERGY_COUNTER|FLOAT|RE|V|0|4294967295|0|Wh", INHIBIT, INSTALL}},
    // 36.1, COMMAND "4BS-38-08"
    {"QOV3601001", "MASTER",
     {DEVICE, ID_BASE, LOCK, "COMMAND|ENUM|RW|V|0|2|0||4BS-38-08,4BS-Eltako,4BS-38-09", CYCLIC}},
    {"QOV3601001:1", "MASTER",
     {ID, TEACH, BIDI_CODE, "EEP|ENUM|RW|V|0|2|0||4BS-11-01,4BS-11-04,4BS-12-01", "LEARN|BOOL|RW|I"}},
    {"QOV3601001:1", "VALUES",
     {"LEVEL|FLOAT|RWE|V|0|1|0|100%||DIMMER.LEVEL", "OLD_LEVEL|ACTION|W|V||||||DIMMER.OLD_LEVEL",
      "RAMP_TIME|FLOAT|W|V|0|65535|0|s", ON_TIME, WORKING_VI, TOGGLE, POWER_W,
      "ENERGY_COUNTER|FLOAT|RE|V|0|4294967295|0|Wh", INHIBIT, INSTALL}},
    // 36.2, COMMAND "4BS-38-08"
    {"QOV3602001", "MASTER",
     {DEVICE, ID_BASE, LOCK, "COMMAND|ENUM|RW|V|0|3|0||RPS,4BS-38-08,4BS-38-08-POS,4BS-Eltako", "INVERT|BOOL|RW|V",
      CYCLIC, "DEV_TIMER_MS|BOOL|RW|I"}},
    {"QOV3602001:1", "MASTER",
     {ID, TEACH, "REFERENCE_RUNNING_TIME_TOP_BOTTOM|INTEGER|RW|V|0|255|0|s",
      "REFERENCE_RUNNING_TIME_BOTTOM_TOP|INTEGER|RW|V|0|255|0|s", "REFERENCE_RUN_COUNTER|INTEGER|RW|V|0|255|0", BIDI_CODE,
      "LEARN|BOOL|RW|I"}},
    {"QOV3602001:1", "VALUES",
     {"LEVEL|FLOAT|RWE|V|0|1|0|100%||BLIND.LEVEL", "STOP|ACTION|W|V||||||BLIND.STOP", "RAMP_TIME|FLOAT|W|V|0|25.5|0|s",
      "ON_TIME|FLOAT|W|V|0|255|0|s", WORKING_VI, "DIRECTION|ENUM|RE|I|0|3|0||NONE,UP,DOWN,UNDEFINED", INHIBIT}},
    // 36.3
    {"QOV3603001", "MASTER", {DEVICE, ID_BASE, LOCK, ID, LEARN, TEACH, CYCLIC}},
    {"QOV3603001:0", "VALUES", {RSSI, UNREACH, STICKY}},
    {"QOV3603001:1", "VALUES", {"TEMPERATURE|FLOAT|RE|V|0|40|0" + T}},
    {"QOV3603001:2", "VALUES", {"SETPOINT|FLOAT|RWE|V|0|40|21" + T + "||TEMP.SETPOINT"}},
    {"QOV3603001:3", "VALUES", {STATE_SWITCH_RWE}},
    {"QOV3603001:4", "VALUES",
     {"MODE|INTEGER|RWE|V|0|14|0", "VANE|INTEGER|RWE|V|0|14|0", "SPEED|INTEGER|RWE|V|0|14|0",
      "ROOM|ENUM|RWE|V|0|3|0||Occupied,Standby,Unoccupied,Off"}},
    {"QOV3603001:5", "VALUES", {"ERROR|STRING|RE|V", "ALARM|BOOL|RE|IS"}},
    // 36.4 with the valve's own temperature
    {"QOV3604001", "MASTER",
     {DEVICE, ID_BASE, LOCK, ID, LEARN, "EEP|ENUM|RW|V|0|1|0||4BS-20-01,4BS-20-04", CODE, CYCLIC}},
    {"QOV3604001:1", "MASTER", {TOFF, "USE_HMDATAPT|ENUM|RW|V|0|2|0||FTL,HM,OFF"}},
    {"QOV3604001:2", "MASTER",
     {"CONTROLLER|BOOL|RW|V", "XP|FLOAT|RW|V|0|30|4", "TN|INTEGER|RW|V|0|5400|1800|s", "TZ|INTEGER|RW|V|0|600|30|s",
      "HYSTERESIS|FLOAT|RW|V|0|100|0", "USE_HMDATAPT|BOOL|RW|V"}},
    {"QOV3604001:0", "VALUES", {LOWBAT, RSSI, UNREACH, STICKY}},
    {"QOV3604001:1", "VALUES", {"TEMPERATURE|FLOAT|RE|V|-50|100|0" + T}},
    {"QOV3604001:2", "VALUES",
     {"SETPOINT|FLOAT|RWE|V|0|40|20" + T + "||TEMP.SETPOINT", "VALVE_STATE|INTEGER|W|V|0|100|0", "SUMMER_MODE|BOOL|RW|V"}},
    {"QOV3604001:3", "VALUES",
     {"VALVE_STATE|INTEGER|RE|V|0|100|0|%", "TEMPERATURE|FLOAT|RE|V|0|40|0" + T, "ALARM|BOOL|RE|IS",
      "SELFCONTROL|BOOL|RE|IS"}},
    // 36.5
    {"QOV3605001", "MASTER", {DEVICE, ID_BASE, LOCK, ID, TEACH}},
    {"QOV3605001:0", "VALUES", {}},
    {"QOV3605001:16", "MASTER", {"ACTIVE|BOOL|RW|V|0|1|1", "CMD|STRING|RW|V"}},
    {"QOV3605001:16", "VALUES",
     {"PRESS_SHORT|ACTION|WE|V||||||BUTTON.SHORT", "PRESS_LONG|ACTION|WE|V||||||BUTTON.LONG", "SEND_CMD|STRING|RW|V"}},
    // 37.0 of TYPE 1
    {"QOV3700001", "MASTER",
     {DEVICE, CODE, "ID|INTEGER|RW|V|0|30|1|ch", CYCLIC, LEARN,
      "TYPE|ENUM|RW|V|0|3|0||Schalter,Schalter+Messfunktion,Funktionsstecker,Smartplug", INHIBIT}},
    {"QOV3700001:1", "MASTER", {"POWERUP_ACTION|ENUM|RW|V|0|2|0||OFF,ON,LAST", BIDI}},
    {"QOV3700001:2", "MASTER", {"RESET|BOOL|RW|V", "UNIT|ENUM|RW|V|0|1|0||Wh,KWh"}},
    {"QOV3700001:3", "MASTER", {"LEVEL_ON|INTEGER|RW|V|0|999999|0|W", "LEVEL_OFF|INTEGER|RW|V|0|999999|0|W", CMD}},
    {"QOV3700001:0", "VALUES", {RSSI, UNREACH, STICKY}},
    {"QOV3700001:1", "VALUES",
     {STATE_SWITCH_RWE, ON_TIME, WORKING_VI, TOGGLE, INHIBIT, "NIGHT_MODE|BOOL|W|V",
      "INFO_LED|ENUM|W|I|0|3|0||OFF,GREEN,ORANGE,RED", "ERROR_OVERLOAD|BOOL|RE|VS", INSTALL}},
    {"QOV3700001:2", "VALUES",
     {POWER_W, "ENERGY_COUNTER|FLOAT|RE|V|0|4294967295|0|Wh", "SUM_1H|FLOAT|RE|V|0|4294967295|0|Wh",
      "SUM_24H|FLOAT|RE|V|0|4294967295|0|Wh", "VOLTAGE|FLOAT|RE|I|0|655|0|V"}},
    {"QOV3700001:3", "VALUES", {"STATE|BOOL|RE|V"}},
    // 37.1 reporting every group
    {"QOV3701001", "MASTER",
     {DEVICE, CODE, CYCLIC, LEARN, "UPDATE_INTERVAL|INTEGER|RW|V|5|65535|900|s", "VACATION|BOOL|RW|V",
      "VACATION_BLINK_INTERVAL|INTEGER|RW|V|3|255|3|s", "HANDLE_CLOSED_CLICK|BOOL|RW|V", "BATTERY_LOW_CLICK|BOOL|RW|V"}},
    {"QOV3701001:1", "MASTER",
     {"MSG_FOR_POS_UP|ENUM|RW|V|0|3|3" + POS, "MSG_FOR_POS_DOWN|ENUM|RW|V|0|3|1" + POS,
      "MSG_FOR_POS_LEFT|ENUM|RW|V|0|3|2" + POS, "MSG_FOR_POS_RIGHT|ENUM|RW|V|0|3|2" + POS}},
    {"QOV3701001:4", "MASTER", {TOFF, HOFF}},
    {"QOV3701001:5", "MASTER", {LPT, ILP}},
    {"QOV3701001:1", "VALUES", {"STATE|ENUM|RE|V|0|2|0" + RHS}},
    {"QOV3701001:2", "VALUES",
     {"ALARM|BOOL|RE|V", "PLUS_ALARM|BOOL|RE|V", "WINDOW_STATE|ENUM|RE|V|0|2|0||TLT_UNKNOWN,TLT_NO,TLT_YES",
      "VACATION|BOOL|RE|V", "BAT_STATE|INTEGER|RE|V|0|100|0|%"}},
    {"QOV3701001:3", "VALUES", {"MOTION|BOOL|RE|V"}},
    {"QOV3701001:4", "VALUES",
     {"TEMPERATURE|FLOAT|RE|V|-20|60|0" + T, "HUMIDITY|INTEGER|RE|V|0|100|0|%", "BRIGHTNESS|INTEGER|RE|V|0|60000|0|lx"}},
    {"QOV3701001:6", "VALUES", {PS, PL, WORKING, KPT}},
    // 37.2, 37.3, 37.4 of one channel
    {"QOV3702001", "MASTER", {DEVICE, CODE, BIDI, CYCLIC, LEARN}},
    {"QOV3702001:1", "MASTER", {"ID|STRING|RW|V||||1..8"}},
    {"QOV3702001:0", "VALUES", {RSSI, UNREACH, STICKY}},
    {"QOV3702001:1", "VALUES", {STATE_SWITCH_RWE, "STATE_ALL|BOOL|W|V", ON_TIME, WORKING_VI, TOGGLE, INSTALL}},
    {"QOV3703001:1", "MASTER", {"ID|STRING|RW|V||||1..2"}},
    {"QOV3703001:1", "VALUES",
     {"LEVEL|FLOAT|RWE|V|0|1|0|100%||DIMMER.LEVEL", "OLD_LEVEL|ACTION|W|V||||||DIMMER.OLD_LEVEL",
      "RAMP_TIME|FLOAT|W|V|0|7.5|0|s", ON_TIME, WORKING_VI, TOGGLE, INSTALL}},
    {"QOV3704001", "MASTER", {DEVICE, CODE, "INVERT|BOOL|RW|V", BIDI, CYCLIC, LEARN}},
    {"QOV3704001:1", "MASTER",
     {"ID|STRING|RW|V||||1..4", "REFERENCE_RUNNING_TIME_BOTTOM_TOP|FLOAT|RW|V|5|300|30|s",
      "REFERENCE_RUNNING_TIME_SLATS|FLOAT|RW|V|0|2.6|2|s", "ADJUST_SLATS|BOOL|RW|V",
      "DRIVING_MODE|ENUM|RW|V|0|2|0||DIRECT,VIA_UPPER_END,VIA_LOWER_END,VIA_NEXT_END"}},
    {"QOV3704001:1", "VALUES",
     {"LEVEL|FLOAT|RWE|V|0|1|0|100%||JALOUSIE.LEVEL", "LEVEL_SLATS|FLOAT|RWE|V|0|1|0|100%||JALOUSIE.LEVEL_SLATS",
      "LEVEL_COMBINED|STRING|W|V||||||JALOUSIE.LEVEL_COMBINED", "STOP|ACTION|W|V||||||JALOUSIE.STOP"}},
    // 37.5
    {"QOV3705001", "MASTER", {DEVICE, CODE, CYCLIC, LEARN}},
    {"QOV3705001:1", "MASTER", {TOFF, HOFF}},
    {"QOV3705001:0", "VALUES", {LOWBAT, RSSI, UNREACH}},
    {"QOV3705001:1", "VALUES",
     {"TEMPERATURE|FLOAT|RE|V|-40|60|0" + T, "HUMIDITY|INTEGER|RE|V|0|100|0|%", "HUMIDITYF|FLOAT|RE|I|0|100|0|%",
      "BRIGHTNESS|INTEGER|RE|V|0|100000|0|lx", "STATE|BOOL|RE|V", "ACCELERATION_X|FLOAT|RE|V|-2.5|2.5|0|g",
      "ACCELERATION_Y|FLOAT|RE|V|-2.5|2.5|0|g", "ACCELERATION_Z|FLOAT|RE|V|-2.5|2.5|0|g",
      "ACC_STATUS|ENUM|RE|V|0|2|0||Periodic,Threshold 1,Threshold 2", "BAT_STATE|INTEGER|RE|I|0|100|0|%"}},
    // 37.6
    {"QOV3706001", "MASTER", {DEVICE, CODE, LEARN, "LOW_BAT_LIMIT|INTEGER|RW|V|1|100|10|%", INHIBIT}},
    {"QOV3706001:1", "MASTER", {CMD}},
    {"QOV3706001:0", "VALUES", {LOWBAT, RSSI}},
    {"QOV3706001:1", "VALUES",
     {"STATE|ENUM|RE|V|0|4|0||Press_None,Press_Simple,Press_Double,Press_Long,Press_Release",
      "BAT_STATE|INTEGER|RE|V|0|100|0|%", KPT, "WORKING|BOOL|RE|I", "INHIBIT|BOOL|RW|I"}},
    // 37.7
    {"QOV3707001", "MASTER",
     {DEVICE, CODE, CYCLIC, LEARN, "LOW_BAT_LIMIT|INTEGER|RW|V|1|100|20|%", "SEND_CMD|BOOL|R|V|0|1|1"}},
    {"QOV3707001:0", "VALUES", {LOWBAT, RSSI, UNREACH, STICKY}},
    {"QOV3707001:1", "VALUES",
     {STATE_DOOR, "ALARM_ENABLED|BOOL|RW|V", "PRE_ALARM_ENABLED|BOOL|RW|V", "PIR_SENS|ENUM|RW|V|0|1|0||Normal,Low"}},
    {"QOV3707001:2", "VALUES",
     {"ALARM|BOOL|RE|V", "PRE_ALARM|BOOL|RE|V", "ALARM_ENABLED|BOOL|RE|V", "PRE_ALARM_ENABLED|BOOL|RE|V",
      "TILT|ENUM|RE|V|0|3|0||Unknown,Tilt,Not Tilt,Reserved", "BAT_STATE|INTEGER|RE|V|0|100|0|%",
      "PIR_SENS|ENUM|RE|V|0|1|0||Normal,Low"}},
};

// A test first calls start with the lines of a store, which the daemon loads, and then asks about
// the devices over its call interface. Neither helper starts the daemon, so start has to come
// first. What the daemon logged while loading can be checked afterwards with logged.
class EnoDaemonDescribe : public MethodsDaemon {
 protected:
  // Hands back the whole answer, fault or not, because some tests expect a fault. Callers that
  // read members should assert first that it is none.
  Message describe(const std::string& address) { return call("getDeviceDescription", {v_str(address)}); }

  // Compares in two stages: first the names and their order, then each parameter in detail. The
  // assertions in here leave this helper and not the calling test, so a test that checks many
  // entries goes on with the next one after a failure.
  void check(const golden& g) {
    const Message m = call("getParamsetDescription", {v_str(g.address), v_str(g.set)});
    ASSERT_FALSE(m.is_fault()) << g.address << " " << g.set << ": " << m.fault_string();
    // A copy, because the shared table is constant and one more entry may be added below.
    std::vector<std::string> want = g.params;
    // The registry adds INSTALL_TEST to every channel's VALUES that has none.
    const bool channel = g.address.find(':') != std::string::npos && g.address.substr(g.address.find(':')) != ":0";
    bool has_test = false;
    // Looks for the name at the very start of the text, with its bar, so that a longer name
    // beginning the same way does not count.
    for (const std::string& p : want) has_test = has_test || p.rfind("INSTALL_TEST|", 0) == 0;
    // It goes to the end, since its position is also the expected TAB_ORDER. For QOV3500001:3 the
    // table lists only BAT_VOLTAGE, so INSTALL_TEST is expected with order 1. Device addresses and
    // channel 0 get no such entry, and kinds that declare the parameter themselves, such as the
    // eight-channel switch, do not get a second one.
    if (g.set == "VALUES" && channel && !has_test) want.push_back("INSTALL_TEST|ACTION|W|VI");
    std::vector<std::string> got_names, want_names;
    // The members are walked in the order the answer gives them, so a parameter in the wrong place
    // fails even when the set of names is right.
    for (const auto& [key, v] : m.result.members) got_names.push_back(key);
    for (const std::string& p : want) want_names.push_back(split(p)[0]);
    // This must be an assertion that stops: the loop below uses one index for both lists and would
    // read past the end of the members if the answer were shorter.
    ASSERT_EQ(got_names, want_names) << g.address << " " << g.set;
    for (size_t i = 0; i < want.size(); i++) {
      const std::string diff = compare(want[i], m.result.members[i].first, m.result.members[i].second,
                                       static_cast<int>(i));
      // Does not stop at a difference, so one run reports each parameter that is off, along with
      // its expected text.
      EXPECT_EQ(diff, "") << g.address << " " << g.set << " " << want[i];
    }
  }
};

// The indented line belongs to the device header before it. Its 112 is 7 << 4, eight channels less
// one in the upper bits and command style 0 in the lower four, so the count comes from the stored
// settings and not from the default of one channel.
TEST_F(EnoDaemonDescribe, ActuatorOfEightChannelsFromTheStore) {
  start({"36 00001 HM-LC-Sw1-FM", " PARAM '' 0 112 0"});
  const Message dev = describe("QOV3600001");
  ASSERT_FALSE(dev.is_fault());
  EXPECT_EQ(dev.result.member("TYPE")->s, "HM-LC-Sw1-FM");
  EXPECT_EQ(dev.result.member("FIRMWARE")->s, "1.12");
  std::vector<Value> children;
  // Nine children for eight channels, because the maintenance channel 0 is listed too. The whole
  // list is compared, so the order counts as well.
  for (int c = 0; c <= 8; c++) children.push_back(v_str("QOV3600001:" + std::to_string(c)));
  EXPECT_EQ(dev.result.member("CHILDREN")->items, children);

  const Message ch = describe("QOV3600001:8");
  ASSERT_FALSE(ch.is_fault());
  EXPECT_EQ(ch.result.member("TYPE")->s, "SWITCH");
  EXPECT_EQ(ch.result.member("DIRECTION")->i, 2);
  EXPECT_EQ(ch.result.member("FLAGS")->i, 1);
  EXPECT_EQ(ch.result.member("INDEX")->i, 8);
  EXPECT_EQ(ch.result.member("PARAMSETS")->items, (std::vector<Value>{v_str("MASTER"), v_str("VALUES")}));

  // Channel 9 is the first one past the count. It gives the same fault code, -2, as a device that
  // does not exist.
  const Message none = describe("QOV3600001:9");
  EXPECT_TRUE(none.is_fault());
  EXPECT_EQ(none.fault_code(), -2);
}

TEST_F(EnoDaemonDescribe, KeySwitchFromTheStore) {
  // The layout 2 means three keys, since a layout from 0 up is the key count less one. The large
  // number is 0xFF000001, which does not fit a signed 32-bit integer, so it has to be read as
  // unsigned.
  start({"33 00001 HM-PB-2-WM", "'' 4278190081 5 -99 0 58368 -1 2 0"});
  // Unlike the single key QOV3300004 in the table above, this layout has no DB0 among its MASTER
  // parameters; that is the difference to watch when the layouts are changed.
  check({"QOV3300001", "MASTER",
         {"DEVICE|STRING|RW|V", "CODE|STRING|RW|V||||HHHHHHHH", "LONGPRESS_TIME|FLOAT|RW|V|0|9|0.5|s",
          "INSTANT_LONGPRESS|BOOL|RW|V", "LEARN|BOOL|RW|V", "INHIBIT|BOOL|RW|V"}});
  check({"QOV3300001:1", "VALUES",
         {"PRESS_SHORT|ACTION|E|V||||||BUTTON.SHORT", "PRESS_LONG|ACTION|E|V||||||BUTTON.LONG",
          "WORKING|BOOL|RE|V", "KEYPRESS_TIME|FLOAT|RE|V|0|999|0|s", "DB0|INTEGER|RE|V|0|255|0",
          "INHIBIT|BOOL|RW|V"}});
}

// Two different failures are told apart here. A kind outside the tables gives no device at all,
// while a type 33 device with an unknown layout is kept and treated as two keys. The last store
// line, a valid device, shows that loading goes on after the refused ones.
TEST_F(EnoDaemonDescribe, StoredKindsOutsideTheTablesAreLoggedAndLayoutsOfNoKindLoadAsTwoKeys) {
  // (The store reader drops the line after a header the factory refuses.)
  start({"35 11001 HM-WS550STH-I", " PARAM '' 1 2 3", "37 08001 HM-Sec-SC", " PARAM '' 1 2 3", "36 06001 HM-RC-19",
         " PARAM '' 1 2 3",
         "33 00009 HM-PB-2-WM", "'' 1 5 -99 0 58368 0 -7 0", "33 00010 HM-PB-2-WM", "'' 1 5 -1 0 58368 0 0 0",
         "35 00001 HM-RC-P1"});
  EXPECT_TRUE(logged("add EnOcean device QOV3511001: no such kind"));
  EXPECT_TRUE(logged("add EnOcean device QOV3708001: no such kind"));
  EXPECT_TRUE(logged("add EnOcean device QOV3606001: no such kind"));
  EXPECT_TRUE(logged("QOV3300009: stored key layout -7 names no kind, taken as two keys"));
  // This line has -1 in its fourth field, where the other type 33 lines have -99, and 0 as the
  // last number but one. The message names -1, so for such a line the layout comes from the fourth
  // field.
  EXPECT_TRUE(logged("QOV3300010: stored key layout -1 names no kind, taken as two keys"));
  // The refused device is not just logged but unknown to later calls.
  EXPECT_EQ(call("getDeviceDescription", {v_str("QOV3511001")}).fault_code(), -2);
  // The layouts of no kind: the two channels announced are two keys, each
  // described and declared.
  for (const char* address : {"QOV3300009", "QOV3300010"}) {
    const Message dev = describe(address);
    ASSERT_FALSE(dev.is_fault());
    // Two keys and the maintenance channel. The test stops here on another count, since the loop
    // would then describe the wrong set of channels.
    ASSERT_EQ(dev.result.member("CHILDREN")->items.size(), 3u);
    for (const Value& child : dev.result.member("CHILDREN")->items) {
      // Each child is asked for by the address the device itself announced, so a channel that is
      // listed but cannot be described is caught.
      const Message ch = describe(child.s);
      ASSERT_FALSE(ch.is_fault()) << child.s;
      // The last character is enough to recognize channel 0 because there are at most two keys;
      // with ten or more channels, :10 would end in 0 as well.
      EXPECT_EQ(ch.result.member("TYPE")->s, child.s.back() == '0' ? "MAINTENANCE" : "KEY") << child.s;
    }
  }
  check({"QOV3300009", "MASTER",
         {DEVICE, CODE, "LONGPRESS_TIME|FLOAT|RW|V|0|9|0.5|s", "INSTANT_LONGPRESS|BOOL|RW|V", LEARN, INHIBIT}});
  // The second key is checked at its own address, as it is the one that exists only through the
  // fallback to two keys.
  check({"QOV3300010:2", "MASTER", {"CMD_EXEC_TRUE|STRING|RW|V", "CMD_EXEC_FALSE|STRING|RW|V"}});
  // A channel beyond the kind's count is no instance.
  EXPECT_EQ(call("getParamsetDescription", {v_str("QOV3500001:4"), v_str("VALUES")}).fault_code(), -2);
  // The counterpart to the fault above: kind 35.0 has three channels, so 3 is the last one that
  // answers and 4 the first that does not.
  check({"QOV3500001:3", "VALUES", {"BAT_VOLTAGE|FLOAT|RE|V|0|3|0|V"}});
}

TEST_F(EnoDaemonDescribe, EveryKindMatchesItsDeclarations) {
  // One daemon holds the devices of the whole list at the same time, so the table is checked after
  // a single start and the kinds are also shown to load side by side.
  start(all_kinds_store);
  // A failed entry ends only its own check, and the remaining ones are still compared. Each
  // message starts with the address and the paramset, which is how to find the entry in the table.
  for (const golden& g : all_kinds) check(g);
}

}  // namespace
