/*
 * Checks the calls that post scripts to the controller's script engine over HTTP and turn its
 * replies into texts, device fields or numbers. The fixture puts the shipped text block file into
 * a fresh root, and a FakeScriptEngine on a local port plays the controller: it hands out the
 * reply set beforehand and records what was posted. The tests then compare both ends, the exact
 * script sent and the value handed back. Where a call must refuse its input, the proof is that the
 * engine has recorded no request at all.
 */
#include "registry/script_queries.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/http_client.h"
#include "core/ini_file.h"
#include "core/textblocks.h"
#include "registry/device.h"
#include "registry/script_text.h"
#include "tests/core/tmp_root.h"
#include "tests/harness/fake_script_engine.h"

namespace {

constexpr const char* host = "127.0.0.1";

// The shipped text block file in a fresh root; script calls give up quickly.
class ScriptQueries : public TmpRoot {
 protected:
  // The base comes first because it provides root. rootdir needs its closing slash, as file names
  // are simply appended to it. The two time-out settings are globals shared with other tests, so
  // TearDown puts the regular values back.
  void SetUp() override {
    TmpRoot::SetUp();
    rootdir = root + "/";
    std::filesystem::copy_file(std::string(QOVD_SOURCE_DIR) + "/data/qovd.inc", rootdir + "qovd.inc");
    script_query_io_timeout_ms = 100;
    script_query_max_timeouts = 2;
  }
  void TearDown() override {
    script_query_io_timeout_ms = SENDSCRIPT_IO_TIMEOUT_MS;
    script_query_max_timeouts = SENDSCRIPT_MAX_TIMEOUTS;
    rootdir.clear();
    TmpRoot::TearDown();
  }

  // Block n with each "%s" replaced in turn, as the controller must see it.
  static std::string block(int n, const std::vector<std::string>& values = {}) {
    std::string text = get_text(n).value_or("<missing block>");
    size_t from = 0;
    for (const std::string& v : values) {
      size_t at = text.find("%s", from);
      if (at == std::string::npos) return "<too many values>";
      text.replace(at, 2, v);
      // The search goes on behind the inserted value, so a "%s" inside a name such as "Küche 100%s
      // %d" stays as it is.
      from = at + v.size();
    }
    return text;
  }

  // Shared by a whole test. Loops that count the posted scripts create an engine for each case
  // instead, so that the count starts at zero.
  FakeScriptEngine engine;
};

// Keeps a missing result apart from an empty one; both occur below and mean different things.
std::string show(const std::optional<std::string>& s) { return s ? *s : "<none>"; }

// What a query hands back for a reply.
enum class Gives { none, output, reply, empty, nothing };

// The markers must be the same as those of show() and void_call, since the results are compared as
// plain strings.
std::string expected(Gives g, const std::string& output, const std::string& reply) {
  switch (g) {
    case Gives::none: return "<none>";
    case Gives::output: return output;
    case Gives::reply: return reply;
    case Gives::empty: return "";
    case Gives::nothing: return "<void>";
  }
  return "";
}

TEST_F(ScriptQueries, EachQueryPostsItsScriptAndReadsTheEngineAnswer) {
  struct Case {
    const char* name;
    std::function<std::optional<std::string>(uint16_t)> call;
    std::string script;  // the exact script posted
    std::string output;  // what the script writes in a good run
    // The three runs of a case, in this order. query_CCU_latlong, for example, hands out its
    // output with or without DONE but nothing after a time-out, while query_CCU_devices returns
    // the reply in all three.
    Gives good, no_done, timed_out;
  };
  // Wraps a call without a result so that it fits the table's signature. The "<void>" only shows
  // that the call came back; what such a call did is seen in the posted script.
  const auto void_call = [](std::function<void(uint16_t)> f) {
    return [f](uint16_t port) -> std::optional<std::string> {
      f(port);
      return "<void>";
    };
  };
  const Case cases[] = {
      {"query_HM_script", [](uint16_t p) { return query_HM_script(host, p, 72); }, block(72), "", Gives::reply,
       Gives::none, Gives::none},
      {"query_CCU_device_params", [](uint16_t p) { return query_CCU_device_params(host, p); }, block(20),
       "QOV2801001 HM-RC-19\r\nQOV9000001 HM-CC-TC\r\n", Gives::reply, Gives::none, Gives::none},
      {"query_CCU_devices", [](uint16_t p) { return query_CCU_devices(host, p); }, block(21),
       "QOV2801001\t+ Lamp\r\n", Gives::reply, Gives::reply, Gives::reply},
      {"query_CCU_device_info", [](uint16_t p) { return query_CCU_device_info(host, p, "ABC0123456:1"); },
       block(15, {"ABC0123456:1"}), "BidCos-RF|ABC0123456:1|SWITCH|STATE|ON_TIME|", Gives::output, Gives::output,
       Gives::empty},
      {"get_CCU_device_info", [](uint16_t p) { return get_CCU_device_info(host, p, "BidCoS-RF:3"); },
       block(28, {"BidCoS-RF:3"}), "BidCoS-RF:3|VIRTUAL_KEY 1234|PRESS_SHORT 1240", Gives::output, Gives::output,
       Gives::reply},
      {"query_CCU_latlong", [](uint16_t p) { return query_CCU_latlong(host, p); }, block(74), "49.123456:8.654321",
       Gives::output, Gives::output, Gives::none},
      {"set_CCU_dcname", void_call([](uint16_t p) { set_CCU_dcname(host, p, "QOV2801001", "Garden lights"); }),
       block(17, {"QOV2801001", "Garden lights", "QOV2801001", "Garden lights"}), "", Gives::nothing,
       Gives::nothing, Gives::nothing},
      {"clear_CCU_channelfunctions", void_call([](uint16_t p) { clear_CCU_channelfunctions(host, p, "QOV9001002"); }),
       block(18, {"QOV9001002"}), "", Gives::nothing, Gives::nothing, Gives::nothing},
      {"get_CCU_dev_state_s",
       [](uint16_t p) -> std::optional<std::string> {
         char text[32];
         std::snprintf(text, sizeof text, "%g", get_CCU_dev_state_s(host, p, "Write(dom.GetObject(1240).State());"));
         return std::string(text);
       },
       "Write(dom.GetObject(1240).State());", "0.75", Gives::output, Gives::output, Gives::none},
  };
  // A reply that stops after part of the output and then stalls.
  const std::string stalled = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n\r\n49.1";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool state = std::string(c.name) == "get_CCU_dev_state_s";
    struct Run {
      const char* what;
      std::string reply;
      bool close_after;
      Gives gives;
    } runs[] = {
        {"good", FakeScriptEngine::http_reply(FakeScriptEngine::answer_body(c.output, true)), true, c.good},
        {"no DONE", FakeScriptEngine::http_reply(FakeScriptEngine::answer_body(c.output, false)), true, c.no_done},
        {"time-out", stalled, false, c.timed_out},
    };
    for (const Run& r : runs) {
      SCOPED_TRACE(r.what);
      // A fresh engine for each run: exactly one recorded script then also proves that a time-out
      // or a missing DONE does not make the call post again.
      FakeScriptEngine eng;
      eng.set_reply(r.reply, r.close_after);
      std::string want = expected(r.gives, c.output, r.reply);
      if (state && r.gives == Gives::none) want = "0";
      EXPECT_EQ(show(c.call(eng.port())), want);
      std::vector<std::string> posted = eng.scripts();
      ASSERT_EQ(posted.size(), 1u);
      EXPECT_EQ(posted[0], c.script);
    }
  }
}

TEST_F(ScriptQueries, HostileTextsCannotChangeTheScript) {
  // Put between quotes as it stands, this would end the string literal and add a statement of its
  // own.
  const std::string hostile = "x\"; dom.GetObject(1).State(1); string y = \"";
  // Addresses that are not well-formed are never sent.
  const std::vector<std::string> bad_addresses = {hostile, "ABC0123456:1\"", "ABC 0123", "ABC0123456:1:2",
                                                  "ABC0123456:", std::string(33, 'A'), "ABC\n0123"};
  for (const std::string& a : bad_addresses) {
    SCOPED_TRACE(a);
    // Filled beforehand, so the check shows that the slots are cleared even when the address is
    // refused and nothing is asked.
    std::optional<std::string> iface = "old", type = "old", dps = "old";
    EXPECT_FALSE(query_CCU_device_info(host, engine.port(), a.c_str()));
    EXPECT_FALSE(parse_CCU_device_info(host, engine.port(), a.c_str()));
    read_CCU_device_info(host, engine.port(), nullptr, 1, a.c_str(), iface, type, dps);
    EXPECT_FALSE(iface || type || dps);
    EXPECT_FALSE(get_CCU_device_info(host, engine.port(), a.c_str()));
  }
  // These two calls want the plain device address: a channel, a missing digit, lower case or a
  // trailing quote is enough to refuse it.
  for (const char* a : {"QOV2801001:1", "QOV280100", "qov2801001", "QOV2801001\"", hostile.c_str()}) {
    SCOPED_TRACE(a);
    set_CCU_dcname(host, engine.port(), a, "Lamp");
    clear_CCU_channelfunctions(host, engine.port(), a);
  }
  EXPECT_TRUE(engine.requests().empty());

  // Names are escaped inside their string literals; control characters are refused.
  struct {
    std::string name;
    std::string literal;  // as it must stand between the quotes
  } names[] = {
      {hostile, "x\\\"; dom.GetObject(1).State(1); string y = \\\""},
      {"back\\slash\\", "back\\\\slash\\\\"},
      {"\\\"", "\\\\\\\""},
      {"Küche 100%s %d", "Küche 100%s %d"},
  };
  for (const auto& n : names) {
    SCOPED_TRACE(n.name);
    FakeScriptEngine eng;
    set_CCU_dcname(host, eng.port(), "QOV2801001", n.name.c_str());
    ASSERT_EQ(eng.scripts().size(), 1u);
    EXPECT_EQ(eng.scripts()[0], block(17, {"QOV2801001", n.literal, "QOV2801001", n.literal}));
  }
  // Refused as a whole, not stripped: a name with such a character leads to no request. 7F counts
  // as a control character too.
  for (const char* n : {"two\nlines", "tab\there", "cr\r", "del\x7f"}) {
    FakeScriptEngine eng;
    set_CCU_dcname(host, eng.port(), "QOV2801001", n);
    EXPECT_TRUE(eng.requests().empty()) << n;
  }
}

// Escaping protects a text only inside a string literal, so each "%" in these blocks must belong
// to a "%s" with a quote on both sides. This guards the data file: a block edited to hold a bare
// placeholder fails here.
TEST_F(ScriptQueries, ScriptBlocksTakeTheirTextsInsideQuotes) {
  for (int n : {TB_CCU_DEVICE_INFO, TB_CCU_DCNAME, TB_CCU_CLEAR_FUNCTIONS, TB_CCU_RELAY_INFO}) {
    std::string text = get_text(n).value_or("");
    ASSERT_FALSE(text.empty()) << n;
    for (size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at + 2)) {
      // Keeps at - 1 below from wrapping around when a block begins with "%".
      ASSERT_GT(at, 0u) << n;
      EXPECT_EQ(text.substr(at - 1, 4), "\"%s\"") << n << " at " << at;
    }
  }
}

TEST_F(ScriptQueries, LongNamesAreCutAndTheScriptStaysWhole) {
  // The bound applies to the filled script. Four placeholders take away 8 characters and two
  // addresses add 20, so two copies of the name share 199 - 12 = 187. That allows 93 characters
  // each, or 92 where they come in pairs, which ends 1 or 3 below the limit.
  const size_t limit = get_text(TB_CCU_DCNAME)->size() + 199;
  // Plain characters, two kinds that double when escaped, and one of two bytes: the last three can
  // be cut in the middle of a pair.
  const std::string names[] = {std::string(300, 'n'), std::string(300, '"'), std::string(300, '\\'),
                               [] {
                                 std::string s;
                                 for (int i = 0; i < 150; i++) s += "\xC3\xA4";  // ä
                                 return s;
                               }()};
  for (const std::string& name : names) {
    SCOPED_TRACE(name.substr(0, 4));
    FakeScriptEngine eng;
    set_CCU_dcname(host, eng.port(), "QOV2801001", name.c_str());
    ASSERT_EQ(eng.scripts().size(), 1u);
    const std::string script = eng.scripts()[0];
    EXPECT_LE(script.size(), limit);
    EXPECT_GE(script.size(), limit - 3);
    // The same cut name in both places, the script's end in place.
    const std::string lead = "string sDevName = \"";
    size_t b = script.find(lead);
    ASSERT_NE(b, std::string::npos);
    b += lead.size();
    // The walk steps over a backslash together with the character behind it, so an escaped quote
    // does not end the name.
    size_t e = b;
    while (e < script.size() && script[e] != '"') e += script[e] == '\\' ? 2 : 1;
    // Had the cut left a lone backslash at the end, it would hide the closing quote and the walk
    // could run on past the literal.
    ASSERT_LT(e, script.size());
    const std::string cut = script.substr(b, e - b);
    EXPECT_EQ(script, block(17, {"QOV2801001", cut, "QOV2801001", cut}));
    // A prefix of the escaped name made of whole characters.
    std::string escaped;
    for (char ch : name) escaped += (ch == '"' || ch == '\\') ? std::string("\\") + ch : std::string(1, ch);
    EXPECT_EQ(escaped.compare(0, cut.size(), cut), 0);
    // The other names consist of pairs once escaped, so an odd length would mean half a pair.
    if (name[0] != 'n') {
      EXPECT_EQ(cut.size() % 2, 0u);
    }
  }
}

// Letter case does not matter in the question, but the answer carries the address in capitals and
// the number without leading zeros: "Qov-ThFile:012" becomes "QOV-THFILE:12".
TEST_F(ScriptQueries, PseudoAddressesAreAnsweredWithoutAQuery) {
  struct {
    const char* asked;
    const char* address;
    const char* type;
    const char* datapoints;
  } cases[] = {
      {"qov-system:0", "QOV-SYSTEM:0", "SYSTEM", "|CPU10|LAVG1M|LAVG5M|LAVG15M|PROCS|QOVDMEM|MEMUSED|"},
      {"QOV-SYSTEM:1", "QOV-SYSTEM:1", "SYSTEM", "DC_.........."},
      {"QOV-THFILE:7", "QOV-THFILE:7", "WEATHER", "|TEMPERATURE|HUMIDITY|"},
      {"Qov-ThFile:012", "QOV-THFILE:12", "WEATHER", "|TEMPERATURE|HUMIDITY|"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    std::optional<CCU_device_info> info = parse_CCU_device_info(host, engine.port(), c.asked);
    ASSERT_TRUE(info);
    EXPECT_EQ(show(info->interface), "QovD");
    EXPECT_EQ(show(info->address), c.address);
    EXPECT_EQ(show(info->type), c.type);
    EXPECT_EQ(show(info->datapoints), c.datapoints);
    // Freeing also empties the optional, so the caller is not left with a stale record.
    free_CCU_device_info(info);
    EXPECT_FALSE(info);
  }
  EXPECT_TRUE(engine.requests().empty());
  EXPECT_FALSE(parse_CCU_device_info(host, engine.port(), ""));
  EXPECT_FALSE(parse_CCU_device_info(host, engine.port(), nullptr));
  // Eleven characters are never taken for a pseudo address.
  engine.set_answer("");
  EXPECT_TRUE(parse_CCU_device_info(host, engine.port(), "ABC01234567"));
  ASSERT_EQ(engine.scripts().size(), 1u);
  EXPECT_EQ(engine.scripts()[0], block(15, {"ABC01234567"}));
}

// A field counts only if a "|" follows it: in "BidCos-RF|ABC0123456:1|SWITCH" the type stays
// missing. The datapoints start with the bar that ended the type, so with no datapoints "|"
// remains. The slots are filled only if the record is complete and its address equals the one
// asked for, which leaves out the same device with channel 2 or without a channel.
TEST_F(ScriptQueries, DeviceInfoOutputIsSplitAndBindsOnlyTheAskedAddress) {
  struct {
    const char* output;
    const char* interface;
    const char* address;
    const char* type;
    const char* datapoints;
    bool binds;
  } cases[] = {
      {"BidCos-RF|ABC0123456:1|SWITCH|STATE|ON_TIME|", "BidCos-RF", "ABC0123456:1", "SWITCH", "|STATE|ON_TIME|",
       true},
      {"BidCos-RF|ABC0123456|HM-LC-Sw1-Pl|", "BidCos-RF", "ABC0123456", "HM-LC-Sw1-Pl", "|", false},
      {"BidCos-RF|ABC0123456:2|SWITCH|STATE|", "BidCos-RF", "ABC0123456:2", "SWITCH", "|STATE|", false},
      {"BidCos-RF|ABC0123456:1|SWITCH", "BidCos-RF", "ABC0123456:1", "<none>", "<none>", false},
      {"BidCos-RF|ABC0123456:1", "BidCos-RF", "<none>", "<none>", "<none>", false},
      {"no separators", "<none>", "<none>", "<none>", "<none>", false},
      {"", "<none>", "<none>", "<none>", "<none>", false},
  };
  device dev;
  dev.type = 90;
  dev.serial = 2001;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    engine.set_answer(c.output);
    std::optional<CCU_device_info> info = parse_CCU_device_info(host, engine.port(), "ABC0123456:1");
    ASSERT_TRUE(info);
    EXPECT_EQ(show(info->interface), c.interface);
    EXPECT_EQ(show(info->address), c.address);
    EXPECT_EQ(show(info->type), c.type);
    EXPECT_EQ(show(info->datapoints), c.datapoints);

    // Old values in the slots show that an answer which does not bind clears them too.
    std::optional<std::string> iface = "old", type = "old", dps = "old";
    read_CCU_device_info(host, engine.port(), &dev, 1, "ABC0123456:1", iface, type, dps);
    if (c.binds) {
      EXPECT_EQ(show(iface), c.interface);
      EXPECT_EQ(show(type), c.type);
      EXPECT_EQ(show(dps), c.datapoints);
    } else {
      EXPECT_FALSE(iface || type || dps);
    }
  }
  // No reply: the slots are cleared and stay empty.
  uint16_t closed;
  {
    FakeScriptEngine gone;
    closed = gone.port();
  }
  std::optional<std::string> iface = "old", type = "old", dps = "old";
  read_CCU_device_info(host, closed, &dev, 1, "ABC0123456:1", iface, type, dps);
  EXPECT_FALSE(iface || type || dps);
  read_CCU_device_info(host, engine.port(), &dev, 1, "", iface, type, dps);
  EXPECT_FALSE(iface || type || dps);
}

// Without an empty line and a following "<xml>" the output counts as empty, and one character is
// handed back as it came. get_CCU_device_info returns the raw reply in all four cases, whereas the
// position is missing and the state zero.
TEST_F(ScriptQueries, RepliesWithoutOutputPart) {
  struct {
    const char* reply;
    const char* device_info;  // query_CCU_device_info
    double state;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\n\r\nBidCos-RF|A|B|", "", 0.0},  // no "<xml>"
      {"HTTP/1.1 200 OK\r\nBidCos-RF|A|B|<xml></xml>", "", 0.0},  // no empty line
      {"x", "x", 0.0},  // shorter than 2: as it came
      {"", "", 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    engine.set_reply(c.reply);
    EXPECT_EQ(show(query_CCU_device_info(host, engine.port(), "ABC0123456:1")), c.device_info);
    EXPECT_EQ(show(get_CCU_device_info(host, engine.port(), "ABC0123456:1")), c.reply);
    EXPECT_FALSE(query_CCU_latlong(host, engine.port()));
    EXPECT_EQ(get_CCU_dev_state_s(host, engine.port(), "Write(1);"), c.state);
  }
}

// "true" and "t" read as 1. Otherwise the number at the start counts and the text behind it is
// ignored, so "-12.5 left" gives -12.5, while "x1" has no number at its start and gives 0. The
// answers lack DONE, which this call does not ask for.
TEST_F(ScriptQueries, StateOutputsReadAsNumbers) {
  struct {
    const char* output;
    double value;
  } cases[] = {{"true", 1.0}, {"t", 1.0}, {"false", 0.0}, {"0.75", 0.75}, {"-12.5 left", -12.5},
               {"x1", 0.0},   {"", 0.0},  {"1", 1.0}};
  for (const auto& c : cases) {
    engine.set_answer(c.output, false);
    EXPECT_EQ(get_CCU_dev_state_s(host, engine.port(), "Write(x);"), c.value) << c.output;
  }
}

TEST_F(ScriptQueries, MissingBlocksSendNothing) {
  // Removed after SetUp, so the calls must cope with the file missing at the time they are made.
  // The engine has an answer ready; an empty result can therefore not come from its silence.
  std::filesystem::remove(rootdir + "qovd.inc");
  engine.set_answer("x");
  std::optional<std::string> iface, type, dps;
  EXPECT_FALSE(query_HM_script(host, engine.port(), 72));
  EXPECT_FALSE(query_HM_script(host, engine.port(), 99));
  EXPECT_FALSE(query_CCU_device_params(host, engine.port()));
  EXPECT_FALSE(query_CCU_devices(host, engine.port()));
  EXPECT_FALSE(query_CCU_device_info(host, engine.port(), "ABC0123456:1"));
  EXPECT_FALSE(get_CCU_device_info(host, engine.port(), "ABC0123456:1"));
  EXPECT_FALSE(query_CCU_latlong(host, engine.port()));
  read_CCU_device_info(host, engine.port(), nullptr, 1, "ABC0123456:1", iface, type, dps);
  set_CCU_dcname(host, engine.port(), "QOV2801001", "Lamp");
  clear_CCU_channelfunctions(host, engine.port(), "QOV2801001");
  EXPECT_TRUE(engine.requests().empty());
}

TEST(ScriptText, FillTakesOnlyMatchingPlaceholders) {
  // An inserted "%s" is not filled again, and "%%" becomes one percent sign. The number of values
  // must match the placeholders exactly; other conversions and a lone "%" at the end are refused.
  EXPECT_EQ(show(fill_script("a=\"%s\";b=\"%s\";c=100%%;", {"1", "%s"})), "a=\"1\";b=\"%s\";c=100%;");
  EXPECT_FALSE(fill_script("a=\"%s\";", {}));
  EXPECT_FALSE(fill_script("a=\"%s\";", {"1", "2"}));
  EXPECT_FALSE(fill_script("a=%d;", {"1"}));
  EXPECT_FALSE(fill_script("a=\"%s\"%", {"1"}));
  // The limit is in bytes, but no pair is split: 3 would fall between the backslash and its quote,
  // so only "ab" stays, while 4 takes in both.
  EXPECT_EQ(cut_script_string("ab\\\"cd", 3), "ab");
  EXPECT_EQ(cut_script_string("ab\\\"cd", 4), "ab\\\"");
  EXPECT_EQ(cut_script_string("a\xC3\xA4", 2), "a");
  EXPECT_EQ(cut_script_string("a\xB0z", 2), "a\xB0");  // a lone high byte is one character
}

}  // namespace
