// Paramset declarations of the system devices, as getParamsetDescription
// answers them: golden descriptions per kind, channel type and paramset,
// decoded with the test codec, one parameter a line in answer order:
//   NAME TYPE OPERATIONS FLAGS MIN MAX DEFAULT UNIT CONTROL VALUE_LIST
// ("-" for an empty text; numbers as the controller receives them).
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "registry/descriptions.h"
#include "tests/logic/system_test_env.h"
#include "tests/registry/test_family_answers.h"

namespace {

using qovtest::Tag;
using qovtest::Value;

// Asks for paramset descriptions through process_getParamsetDescription and compares them as text
// with golden lines. described writes one line per parameter, using shown for each field, and
// lines brings the golden text into the same form; check runs a table of such rows, creating each
// device when its number first appears. The long sets of the command devices are put together from
// small builder functions. The later tests change record fields directly and then call
// _sync_system_paramsets, which declares the parameters anew, before they ask again.
std::string shown(const Value* v) {
  if (!v) return "-";
  char text[32];
  switch (v->tag) {
    case Tag::Integer: return std::to_string(v->i);
    // to_string takes the bool as an int, so limits and defaults of BOOL and ACTION parameters
    // appear as 0 and 1 in the golden lines.
    case Tag::Boolean: return std::to_string(v->b);
    // Ten significant digits keep large limits readable: 1000000000 prints in full, where plain %g
    // would give 1e+09.
    case Tag::Double: std::snprintf(text, sizeof text, "%.10g", v->d); return text;
    // An empty text must still fill its column, or the fields after it would shift. It therefore
    // looks the same as a missing member.
    case Tag::String: return v->s.empty() ? "-" : v->s;
    case Tag::Array: {
      std::string out;
      for (const Value& x : v->items) out += (out.empty() ? "" : ",") + x.s;
      return out.empty() ? "-" : out;
    }
    // No golden line contains "?", so an unexpected tag shows up as a mismatch.
    default: return "?";
  }
}

// Splits a golden text into its non-empty lines, blanks normalised.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string w, norm;
    while (words >> w) norm += (norm.empty() ? "" : " ") + w;
    // Raw strings open with a line break, which gives an empty first line to drop. An expected
    // text of "" yields no lines at all and stands for a paramset without parameters.
    if (!norm.empty()) out.push_back(norm);
  }
  return out;
}

// One expected answer. Channel -1 is the device itself and 0 its maintenance channel. control and
// options matter only in the row that creates the device.
struct golden {
  int number;
  const char* control;
  const char* options;
  int16_t channel;
  const char* set;
  std::string expected;
};

class SystemParamsets : public SystemEnv {
 protected:
  // The description of one paramset, a line per parameter.
  static std::vector<std::string> described(device* d, int16_t channel, const char* set) {
    answer_capture capture;
    process_getParamsetDescription(d, channel, set);
    auto msgs = capture.messages();
    std::vector<std::string> out;
    if (msgs.size() != 1 || msgs[0].result.tag != Tag::Struct) {
      // The marker line keeps a failed answer from looking like an empty paramset, which some rows
      // expect.
      out.push_back("<no struct answer>");
      return out;
    }
    // Members are taken in answer order, so a comparison fails on a wrong order of parameters as
    // well as on wrong fields.
    for (const auto& [name, p] : msgs[0].result.members) {
      std::string line = name;
      // This order is the column order of the golden lines. An absent field gives "-", so each
      // line has the name and nine fields.
      for (const char* k : {"TYPE", "OPERATIONS", "FLAGS", "MIN", "MAX", "DEFAULT", "UNIT", "CONTROL", "VALUE_LIST"})
        line += " " + shown(p.member(k));
      out.push_back(line);
    }
    return out;
  }
  void check(const std::vector<golden>& rows) {
    for (const golden& g : rows) {
      // Rows with the same number share one device: the first creates it with its control and
      // options, and the later ones find it and ignore theirs.
      device* d = internal_find_device(SYSTEM_TYPE, g.number);
      if (!d) d = create(g.number, g.control, g.options);
      ASSERT_NE(d, nullptr) << g.number;
      SCOPED_TRACE(::testing::Message() << "QOV28" << g.number << ":" << g.channel << " " << g.set);
      EXPECT_EQ(described(d, g.channel, g.set), lines(g.expected));
    }
  }

  // The names of one paramset, in order.
  static std::vector<std::string> names(device* d, int16_t channel, const char* set) {
    std::vector<std::string> out;
    // The name is the text before the first blank. A failed answer leaves "<no" from the marker
    // line, so a check for an empty list can't pass by accident.
    for (const std::string& l : described(d, channel, set)) out.push_back(l.substr(0, l.find(' ')));
    return out;
  }
};


// Ends the VALUES of the channels from 1 on in the golden rows, and is absent from those of
// channel 0.
const char* const install_test = "INSTALL_TEST ACTION 2 3 0 1 0 - - -\n";
// What the registry answers for the VALUES of a channel without parameters.
const std::vector<std::string> only_install_test = {"INSTALL_TEST"};

TEST_F(SystemParamsets, Timers) {
  // By default all 16 channels are visible, so channel 16 answers its full MASTER set. With
  // CHANNELS=2 channel 3 is hidden: its MASTER is empty and its VALUES hold only INSTALL_TEST.
  check({
      {1, nullptr, nullptr, -1, "MASTER", R"(
        CHANNELS INTEGER 3 1 1 16 16 - - -
        HOLDOFF_TIME INTEGER 3 1 0 600 0 s - -
        SYSLOG BOOL 3 1 0 1 0 - - -)"},
      {1, nullptr, nullptr, 16, "MASTER", R"(
        TIMER_PRESET STRING 3 1 - - - - - -
        REPEAT BOOL 3 1 0 1 0 - - -
        CMD_EXEC STRING 3 1 - - - - - -
        EXEC_FUNC ENUM 3 1 0 2 0 - - system(),popen(),process
        EXEC_TIMEOUT INTEGER 3 1 1 999 1 Min - -
        FILTER_EVENT INTEGER 3 1 1 255 255 - - -)"},
      {1, nullptr, nullptr, 1, "VALUES", std::string(R"(
        TIMER_SET STRING 3 1 - - - - - -
        TIMER_STOP ACTION 2 1 0 1 0 - EVENT_INTERFACE.TRIGGER -
        TIMER_EVENT ACTION 4 1 0 1 0 - - -
        STATE BOOL 7 1 0 1 1 - - -
        TIMER_GET FLOAT 5 1 0 100000000 0 s - -
        TIMER_NUM INTEGER 7 1 0 99 0 - - -
        TIMER_SEC FLOAT 5 1 0 1000000000 0 s - -
        CMD_RET STRING 5 1 - - - - - -
        INHIBIT BOOL 3 1 0 1 0 - - -
        WORKING BOOL 5 3 0 1 0 - - -
        TS STRING 5 1 - - - - - -
      )") + install_test},
      {2, nullptr, "CHANNELS=2", 3, "VALUES", install_test},  // the registry's own
      {2, nullptr, "CHANNELS=2", 3, "MASTER", ""},
  });
}

// The device MASTER set of a command device by channel type.
std::string command_device_master(bool rgbw, bool invert) {
  std::string s;
  // These three stand ahead of CHANNELS because the comparison depends on order. LEVEL is a BOOL
  // setting here, not the FLOAT of the channel's VALUES.
  if (rgbw)
    s += "LEVEL BOOL 3 1 0 1 0 - - -\nRGBW BOOL 3 1 0 1 0 - - -\nWHITE BOOL 3 1 0 1 0 - - -\n";
  s += "CHANNELS INTEGER 3 1 1 16 16 - - -\nUNREACH INTEGER 3 1 -1 127 0 - - -\n"
       "STICKY_UNREACH BOOL 3 1 0 1 0 - - -\n";
  // The rows for controls "2" and "5" expect INVERT; those without a control and with "4" do not.
  if (invert) s += "INVERT BOOL 3 1 0 1 0 - - -\n";
  for (int k = 1; k <= 9; k++) s += "PARAM" + std::to_string(k) + " STRING 3 1 - - - - - -\n";
  return s + "SYSLOG BOOL 3 1 0 1 0 - - -\n";
}

// A channel's MASTER set of a command device.
std::string command_channel_master(bool max_val, bool running_times) {
  std::string s = "CMD_SHORT STRING 3 1 - - - - - -\nCMD_LONG STRING 3 1 - - - - - -\n"
                  "EXEC_TIMEOUT INTEGER 3 1 1 999 60 Min - -\n";
  for (int k = 1; k <= 5; k++) s += "CH_PARAM" + std::to_string(k) + " STRING 3 1 - - - - - -\n";
  s += "TIMER_PRESET STRING 3 1 - - - - - -\nCMD_TIMER STRING 3 1 - - - - - -\n"
       "PARAMETER INTEGER 3 1 0 99 0 - - -\n";
  // Expected for controls "2", "3", "6" and the unknown "9", but not for a device without control
  // or with "1". So "9" is listed as KEY like a device without control, yet differs from it here.
  if (max_val) s += "MAX_VAL INTEGER 3 1 1 65535 100 - - -\n";
  // Only the rows for controls "2" and "6" expect the two running times.
  if (running_times)
    s += "REFERENCE_RUNNING_TIME_TOP_BOTTOM INTEGER 3 1 0 255 0 s - -\n"
         "REFERENCE_RUNNING_TIME_BOTTOM_TOP INTEGER 3 1 0 255 0 s - -\n";
  return s + "BIDI BOOL 3 1 0 1 0 - - -\n";
}

// A channel's VALUES set of a command device: the typed head, the presses,
// the common part, TOGGLE where it belongs.
std::string command_channel_values(const std::string& head, bool key, bool toggle) {
  std::string s = head;
  // On a KEY channel the presses have FLAGS 1 and a BUTTON control; on the other types they are
  // still declared, but with FLAGS 2 and no control.
  s += key ? "PRESS_SHORT ACTION 6 1 0 1 0 - BUTTON.SHORT -\nPRESS_LONG ACTION 6 1 0 1 0 - BUTTON.LONG -\n"
           : "PRESS_SHORT ACTION 6 2 0 1 0 - - -\nPRESS_LONG ACTION 6 2 0 1 0 - - -\n";
  // This part is the same for all command channel types. Its indentation doesn't matter, since
  // lines collapses the blanks.
  s += R"(
    CMD_RUNS ACTION 2 2 0 1 0 - - -
    CMD_RUNL ACTION 2 2 0 1 0 - - -
    CMD_KILL STRING 2 1 - - - - - -
    CMD_EXEC STRING 2 1 - - - - - -
    LOGIT STRING 2 2 - - - - - -
    POSTIT STRING 2 2 - - - - - -
    SYSLOG STRING 2 2 - - - - - -
    WRITE_FILE STRING 2 2 - - - - - -
    CMD_SETS STRING 7 1 - - - - - -
    CMD_SETL STRING 7 1 - - - - - -
    CMD_RETS STRING 5 1 - - - - - -
    CMD_RETL STRING 5 1 - - - - - -
    CMD_QUERY_RET ACTION 2 2 0 1 0 - - -
    WORKING BOOL 5 1 0 1 0 - - -
    CONTROL INTEGER 1 2 0 1 0 - - -
    SET_STATE STRING 7 2 - - - - - -
    SET_STATES STRING 2 2 - - - - - -
    RAND STRING 3 2 - - - - - -
    INHIBIT BOOL 3 1 0 1 0 - - -
  )";
  // TOGGLE comes between the common part and INSTALL_TEST. The SWITCH, DIMMER and RGBW rows ask
  // for it; KEY, BLIND, WINMATIC and JALOUSIE do not.
  if (toggle) s += "TOGGLE ACTION 2 1 0 1 0 - - -\n";
  return s + install_test;
}

const char* const old_level = "OLD_LEVEL ACTION 6 2 0 1 0 - - -\n";
// Each command type has LEVEL; only control and FLAGS differ. level("BLIND.LEVEL", 1) gives "LEVEL
// FLOAT 7 1 0 1 0 100% BLIND.LEVEL -", while types not driven by a level use "-" and 2.
std::string level(const char* control, int flags) {
  return "LEVEL FLOAT 7 " + std::to_string(flags) + " 0 1 0 100% " + control + " -\n";
}
std::string stop(const char* control, int flags) {
  return "STOP ACTION 6 " + std::to_string(flags) + " 0 1 0 - " + control + " -\n";
}
// The STATE line of all command types but SWITCH, whose row writes its own with FLAGS 1 and the
// SWITCH.STATE control.
const char* const state_internal = "STATE BOOL 7 2 0 1 0 - - -\n";

TEST_F(SystemParamsets, CommandDevicesByChannelType) {
  const std::string maintenance = R"(
    LOWBAT BOOL 5 9 0 1 0 - - -
    UNREACH BOOL 5 9 0 1 0 - - -
    STICKY_UNREACH BOOL 7 25 0 1 0 - - -)";
  // Compare 1005 and 1006: both have control "4", but MODE=2 turns the FLAGS of LEVEL and WHITE
  // from 1 to 2 and takes the control from LEVEL, while RGBW stays as it is.
  check({
      {1001, nullptr, nullptr, -1, "MASTER", command_device_master(false, false)},
      {1001, nullptr, nullptr, 0, "VALUES", maintenance},
      {1001, nullptr, nullptr, 1, "MASTER", command_channel_master(false, false)},
      {1001, nullptr, nullptr, 1, "VALUES",
       command_channel_values(level("-", 2) + old_level + stop("-", 2) + state_internal, true, false)},
      {1002, "1", nullptr, 1, "MASTER", command_channel_master(false, false)},
      {1002, "1", nullptr, 1, "VALUES",
       command_channel_values(level("-", 2) + old_level + stop("-", 2) + "STATE BOOL 7 1 0 1 0 - SWITCH.STATE -\n",
                              false, true)},
      {1003, "2", nullptr, -1, "MASTER", command_device_master(false, true)},
      {1003, "2", nullptr, 1, "MASTER", command_channel_master(true, true)},
      {1003, "2", nullptr, 1, "VALUES",
       command_channel_values(level("BLIND.LEVEL", 1) + old_level + stop("BLIND.STOP", 1) + state_internal, false,
                              false)},
      {1004, "3", nullptr, 2, "MASTER", command_channel_master(true, false)},
      {1004, "3", nullptr, 2, "VALUES",
       command_channel_values(level("DIMMER.LEVEL", 1) + old_level + stop("-", 2) + state_internal, false, true)},
      {1005, "4", nullptr, -1, "MASTER", command_device_master(true, false)},
      {1005, "4", nullptr, 1, "VALUES",
       command_channel_values(level("DIMMER.LEVEL", 1) + old_level +
                                  "RGBW STRING 3 1 - - rgb(255,255,255,255) - RGBW_COLOR.RGBW -\n"
                                  "WHITE FLOAT 3 1 2000 6500 2000 K COLORTEMP.WHITE -\n" +
                                  stop("-", 2) + state_internal,
                              false, true)},
      {1006, "4", "MODE=2", 1, "VALUES",
       command_channel_values(level("-", 2) + old_level +
                                  "RGBW STRING 3 1 - - rgb(255,255,255,255) - RGBW_COLOR.RGBW -\n"
                                  "WHITE FLOAT 3 2 2000 6500 2000 K COLORTEMP.WHITE -\n" +
                                  stop("-", 2) + state_internal,
                              false, true)},
      {1007, "5", nullptr, -1, "MASTER", command_device_master(false, true)},
      {1007, "5", nullptr, 1, "VALUES",
       command_channel_values(level("WINDOW.LEVEL", 1) + old_level + stop("WINDOW.STOP", 1) +
                                  "STATE_UNCERTAIN BOOL 5 1 0 1 1 - WINDOW.UNCERTAIN -\n" + state_internal,
                              false, false)},
      {1008, "6", nullptr, 1, "MASTER", command_channel_master(true, true)},
      {1008, "6", nullptr, 1, "VALUES",
       command_channel_values(level("JALOUSIE.LEVEL", 1) + old_level +
                                  "LEVEL_SLATS FLOAT 7 1 0 1 0 100% JALOUSIE.LEVEL_SLATS -\n"
                                  "LEVEL_COMBINED STRING 2 1 - - - - JALOUSIE.LEVEL_COMBINED -\n" +
                                  stop("JALOUSIE.STOP", 1) + state_internal,
                              false, false)},
      {1009, "9", nullptr, 1, "MASTER", command_channel_master(true, false)},
  });
}

TEST_F(SystemParamsets, CommandDeviceQueriesAreAnsweredByTheFamily) {
  device* d = create(1001);
  for (int ch = 1; ch <= 16; ch++)
    for (const char* name : {"CMD_RETS", "CMD_RETL"}) {
      // The lookup works on the declared parameter records, not on an answer, because the flag
      // tested below is not part of a description.
      const param_rec* p = get_device_paramset_rec(d, static_cast<int16_t>(ch), name);
      ASSERT_NE(p, nullptr);
      EXPECT_TRUE(param_fget(p)) << ch << name;
    }
  // CMD_SETS is readable too, but without this mark, so the mark can't be derived from the
  // operations alone.
  EXPECT_FALSE(param_fget(get_device_paramset_rec(d, 1, "CMD_SETS")));
  device* meter = create(4001);
  // The power meter declares a CMD_RETS as well, but unmarked: the device kind counts, not just
  // the name.
  EXPECT_FALSE(param_fget(get_device_paramset_rec(meter, 1, "CMD_RETS")));
}

TEST_F(SystemParamsets, MultiDimmerHostWatchPowerMeterStartUp) {
  // For 2001 channel 1 is the SYSTEM channel without settings, channel 4 the last of the 3 default
  // dimmers and channel 5 the first hidden one. The three channels of 4001 differ from each other,
  // so each has rows of its own.
  check({
      {2001, nullptr, nullptr, -1, "MASTER", R"(
        CHANNELS INTEGER 3 1 1 16 3 - - -
        CMD_EXEC STRING 3 1 - - - - - -
        SYSLOG BOOL 3 1 0 1 0 - - -)"},
      {2001, nullptr, nullptr, 1, "MASTER", ""},
      {2001, nullptr, nullptr, 1, "VALUES", std::string(R"(
        STATE ACTION 6 1 0 1 0 - EVENT_INTERFACE.TRIGGER -
        HOLD ACTION 2 1 0 1 0 - - -
        SUBMIT STRING 2 1 - - - - - -
      )") + install_test},
      {2001, nullptr, nullptr, 4, "MASTER", R"(
        EXEC_ON_CHANGE BOOL 3 1 0 1 0 - - -
        MAX_VAL INTEGER 3 1 1 65535 255 - - -)"},
      {2001, nullptr, nullptr, 4, "VALUES", std::string(R"(
        LEVEL FLOAT 7 1 0 1 0 100% DIMMER.LEVEL -
        OLD_LEVEL ACTION 6 1 0 1 0 - DIMMER.OLD_LEVEL -
        SET_STATE STRING 2 2 - - - - - -
      )") + install_test},
      {2001, nullptr, nullptr, 5, "MASTER", ""},
      {3001, nullptr, nullptr, -1, "MASTER", "SYSLOG BOOL 3 1 0 1 0 - - -"},
      {3001, nullptr, nullptr, 16, "MASTER", R"(
        ACTIVE BOOL 3 1 0 1 1 - - -
        IP_DNS_ADR STRING 3 1 - - - - - -
        PORT INTEGER 3 1 0 65535 0 - - -
        INTERVAL_ALIVE INTEGER 3 1 15 3600 60 s - -
        INTERVAL_FAIL INTEGER 3 1 15 3600 60 s - -
        MAX_RETRY INTEGER 3 1 0 5 0 - - -
        THRESHOLD INTEGER 3 1 1 255 1 - - -
        CMD_EXEC_TRUE STRING 3 1 - - - - - -
        CMD_EXEC_FALSE STRING 3 1 - - - - - -)"},
      {3001, nullptr, nullptr, 1, "VALUES", std::string(R"(
        INFO STRING 5 1 - - - - - -
        IP STRING 5 1 - - - - - -
        UNREACH_CTR INTEGER 5 1 0 255 0 - - -
        STATE BOOL 5 1 0 1 0 - - -
        INHIBIT BOOL 3 2 0 1 0 - - -
      )") + install_test},
      {4001, nullptr, nullptr, -1, "MASTER", R"(
        UNREACH INTEGER 3 1 -1 127 0 - - -
        STICKY_UNREACH BOOL 3 1 0 1 0 - - -
        SYSLOG BOOL 3 1 0 1 0 - - -)"},
      {4001, nullptr, nullptr, 1, "MASTER", R"(
        CMD_SHORT STRING 3 1 - - - - - -
        CMD_LONG STRING 3 1 - - - - - -
        EXEC_TIMEOUT INTEGER 3 1 1 999 60 Min - -
        TIMER_PRESET STRING 3 1 - - - - - -
        CMD_TIMER STRING 3 1 - - - - - -
        BIDI BOOL 3 1 0 1 0 - - -)"},
      {4001, nullptr, nullptr, 2, "MASTER", R"(
        SET_CURRENT ENUM 3 1 0 1 0 - - mA,A
        SET_ENERGY ENUM 3 1 0 1 0 - - Wh,kWh
        MAX_ENERGY_COUNTER INTEGER 3 1 1 1999999999 999999999 Wh - -)"},
      {4001, nullptr, nullptr, 3, "MASTER", R"(
        LEVEL_ON INTEGER 3 1 0 9999 0 W - -
        LEVEL_OFF INTEGER 3 1 0 9999 0 W - -)"},
      {4001, nullptr, nullptr, 0, "VALUES", R"(
        LOWBAT BOOL 5 9 0 1 0 - - -
        UNREACH BOOL 5 9 0 1 0 - - -
        STICKY_UNREACH BOOL 7 25 0 1 0 - - -)"},
      {4001, nullptr, nullptr, 1, "VALUES", std::string(R"(
        STATE BOOL 7 1 0 1 0 - SWITCH.STATE -
        INHIBIT BOOL 7 1 0 1 0 - - -
        TOGGLE ACTION 2 1 0 1 0 - - -
        WORKING BOOL 5 1 0 1 0 - - -
        CMD_RETS STRING 5 1 - - - - - -
        CMD_RETL STRING 5 1 - - - - - -
        CMD_KILL STRING 2 1 - - - - - -
        CMD_EXEC STRING 2 1 - - - - - -
        SET_STATE BOOL 2 2 0 1 0 - - -
        SET_STATES STRING 2 2 - - - - - -
      )") + install_test},
      {4001, nullptr, nullptr, 2, "VALUES", std::string(R"(
        BOOT BOOL 5 2 0 1 0 - POWERMETER.BOOT -
        ENERGY_COUNTER FLOAT 5 1 -1000000000 1000000000 0 Wh POWERMETER.ENERGY_COUNTER -
        POWER FLOAT 5 1 -1000000000 1000000000 0 W POWERMETER.POWER -
        CURRENT FLOAT 5 1 -1000000000 1000000000 0 mA POWERMETER.CURRENT -
        VOLTAGE FLOAT 5 1 -999999 999999 0 V POWERMETER.VOLTAGE -
        FREQUENCY FLOAT 5 1 0 1000 0 Hz POWERMETER.FREQUENCY -
      )") + install_test},
      {4001, nullptr, nullptr, 3, "VALUES", std::string("STATE BOOL 5 1 0 1 0 - - -\n") + install_test},
      {5001, nullptr, nullptr, 1, "MASTER", "OFFSET INTEGER 3 1 0 3600 0 s - -"},
      {5001, nullptr, nullptr, 1, "VALUES", std::string("REBOOT BOOL 5 1 0 1 0 - - -\n") + install_test},
      {5001, nullptr, nullptr, -1, "MASTER", ""},
  });
}

TEST_F(SystemParamsets, EnergyBoundsFollowTheMaximumAtDeclaration) {
  auto* meter = as_cmd_rec(create(4001));
  meter->max_energy = 5000;
  // The arguments are the channel and the part: 1 is MASTER, 2 is VALUES and 0 is both. The new
  // maximum gets into the limits through this call.
  _sync_system_paramsets(meter, 2, 2);
  const auto lines = described(meter, 2, "VALUES");
  // Stops the test before lines[1] would read past a short answer.
  ASSERT_GE(lines.size(), 2u);
  // Index 1 because BOOT comes first. The maximum of 5000 gives limits of -5000 and 5000; with the
  // default of 999999999 the golden row above shows 1000000000.
  EXPECT_EQ(lines[1], "ENERGY_COUNTER FLOAT 5 1 -5000 5000 0 Wh POWERMETER.ENERGY_COUNTER -");
}

TEST_F(SystemParamsets, HiddenChannelsHaveNoParameters) {
  auto* c = as_cmd_rec(create(1001, "1"));
  // The low bits hold the last channel index, so 3 leaves channels 1 to 4 visible. The other flags
  // in the word must be kept.
  c->flags = (c->flags & ~SYS_LAST_INDEX_MASK) | 3;  // CHANNELS 4
  // Channel 99 stands for the device and all its channels, so this also removes what create had
  // declared for channels 5 to 16.
  _sync_system_paramsets(c, 99, 0);
  for (int ch = 5; ch <= 16; ch++) {
    EXPECT_TRUE(names(c, static_cast<int16_t>(ch), "MASTER").empty()) << ch;
    EXPECT_EQ(names(c, static_cast<int16_t>(ch), "VALUES"), only_install_test) << ch;
  }
  EXPECT_FALSE(names(c, 4, "VALUES").empty());

  // Starts with all 16 dimmers, so channel 17 has parameters that the smaller count must take
  // away.
  auto* m = as_mdim_rec(create(2001, nullptr, "CHANNELS=16"));
  EXPECT_FALSE(names(m, 17, "VALUES").empty());
  // Index 1 means two dimmers. They sit on channels 2 and 3 behind the SYSTEM channel, so hiding
  // starts at channel 4 and not at 3.
  m->flags = (m->flags & ~SYS_LAST_INDEX_MASK) | 1;  // CHANNELS 2
  _sync_system_paramsets(m, 99, 0);
  for (int ch = 4; ch <= 17; ch++) {
    EXPECT_TRUE(names(m, static_cast<int16_t>(ch), "MASTER").empty()) << ch;
    EXPECT_EQ(names(m, static_cast<int16_t>(ch), "VALUES"), only_install_test) << ch;
  }
  // The two names are EXEC_ON_CHANGE and MAX_VAL; channel 3 is the last visible dimmer and keeps
  // both.
  EXPECT_EQ(names(m, 3, "MASTER").size(), 2u);

  auto* t = as_timer_rec(create(1, nullptr, "CHANNELS=16"));
  // Index 0 leaves one channel, the smallest count. Channel 1 keeps its six settings and channel 2
  // loses them.
  t->flags = (t->flags & ~SYS_LAST_INDEX_MASK) | 0;
  _sync_system_paramsets(t, 99, 0);
  EXPECT_TRUE(names(t, 2, "MASTER").empty());
  EXPECT_EQ(names(t, 1, "MASTER").size(), 6u);
}

TEST_F(SystemParamsets, InactiveHostWatchChannelsHaveNoValues) {
  auto* p = as_ping_rec(create(3001));
  p->chan_flags[1] = 0;
  _sync_system_paramsets(p, 99, 2);
  EXPECT_EQ(names(p, 2, "VALUES"), only_install_test);
  // The nine settings remain on an inactive channel. ACTIVE is one of them, so the channel can
  // still be switched on again.
  EXPECT_EQ(names(p, 2, "MASTER").size(), 9u);
  for (auto& f : p->chan_flags) f = 0;
  _sync_system_paramsets(p, 99, 2);
  // Five values and INSTALL_TEST. With every flag cleared the sync sets channel 1 active before it
  // declares the values, while channel 3 stays without.
  EXPECT_EQ(names(p, 1, "VALUES").size(), 6u);  // channel 1 becomes ACTIVE again
  EXPECT_EQ(names(p, 3, "VALUES"), only_install_test);
}

TEST_F(SystemParamsets, ValueListsGrowTheirNamesOnEveryChannel) {
  auto* c = as_cmd_rec(create(1001, "1", "CHANNELS=3"));
  // Collects just the numbered list names of a channel; the trailing underscore in the prefix
  // leaves out other parameters.
  auto value_names = [&](int ch) {
    std::vector<std::string> out;
    for (const std::string& n : names(c, static_cast<int16_t>(ch), "VALUES"))
      if (n.rfind("PARAMETER_", 0) == 0) out.push_back(n);
    return out;
  };
  // value_count is indexed from 0, so this is channel 1. A count of 3 declares three names for the
  // short list and then three for the long one.
  c->value_count[0] = 3;
  _sync_system_paramsets(c, 1, 2);
  EXPECT_EQ(value_names(1), (std::vector<std::string>{"PARAMETER_S_1", "PARAMETER_S_2", "PARAMETER_S_3",
                                                      "PARAMETER_L_1", "PARAMETER_L_2", "PARAMETER_L_3"}));
  EXPECT_EQ(c->value_names_count, 3);
  c->value_count[1] = 5;
  _sync_system_paramsets(c, 2, 2);
  // The name count belongs to the whole device and follows the longest list: channel 2 with 5
  // entries raises it from 3 to 5.
  EXPECT_EQ(c->value_names_count, 5);
  EXPECT_EQ(value_names(2).size(), 10u);
  // Growing the shared names for channel 2 must not add parameters to channel 1, which stays at 2
  // * 3 = 6.
  EXPECT_EQ(value_names(1).size(), 6u);
  EXPECT_EQ(value_names(3).size(), 0u);
  // A smaller list keeps no names beyond its count.
  c->value_count[1] = 1;
  // Declaring again replaces the old set: the ten names of channel 2 shrink to one short and one
  // long.
  _sync_system_paramsets(c, 2, 2);
  EXPECT_EQ(value_names(2), (std::vector<std::string>{"PARAMETER_S_1", "PARAMETER_L_1"}));
  // Names stay valid however often the lists change.
  c->value_count[2] = 99;
  // Here 99 is the channel argument for all channels, not the list length set just before.
  _sync_system_paramsets(c, 99, 0);
  // 99 short names and 99 long ones. The short ones come first, so the last name ends in L_99.
  EXPECT_EQ(value_names(3).size(), 198u);
  EXPECT_EQ(value_names(3).back(), "PARAMETER_L_99");
}

TEST_F(SystemParamsets, OnlyTheRequestedPartsAreDeclared) {
  // Uses internal_add_device and not create, so that no paramset is declared before the calls
  // under test.
  device* d = internal_add_device(SYSTEM_TYPE, 1001, nullptr, 0, "1", nullptr);
  // Declares only the MASTER set of channel 2. The device set, the VALUES of channel 2 and the
  // other channels must stay empty.
  _sync_system_paramsets(d, 2, 1);
  EXPECT_TRUE(names(d, -1, "MASTER").empty());
  EXPECT_FALSE(names(d, 2, "MASTER").empty());
  EXPECT_EQ(names(d, 2, "VALUES"), only_install_test);
  EXPECT_TRUE(names(d, 1, "MASTER").empty());
  _sync_system_paramsets(d, 0, 2);
  // The three are LOWBAT, UNREACH and STICKY_UNREACH; channel 0 has no INSTALL_TEST.
  EXPECT_EQ(names(d, 0, "VALUES").size(), 3u);
  // 0xFFFF is -1 as an unsigned 16-bit number and addresses the device itself.
  _sync_system_paramsets(d, 0xFFFF, 0);
  EXPECT_FALSE(names(d, -1, "MASTER").empty());
  // Walks the device's linked list, so the check covers the parameters of all channels at once.
  const size_t before = [&] {
    size_t n = 0;
    for (param_rec* p = d->params; p; p = p->next) n++;
    return n;
  }();
  // Part numbers other than 0, 1 and 2 must declare nothing, even for all channels. The next loop
  // does the same for channels the device doesn't have, such as 17, one past the last.
  for (int what : {3, -1, 99}) _sync_system_paramsets(d, 99, what);
  for (uint16_t ch : {17, 50, 98, 100, 0xFFFE}) _sync_system_paramsets(d, ch, 0);
  size_t after = 0;
  for (param_rec* p = d->params; p; p = p->next) after++;
  EXPECT_EQ(after, before);
}

}  // namespace
