// Placeholders of system device commands: values, channel and device
// parameters (URL-encoded or raw), and time placeholders.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "logic/system_subst.h"
#include "logic/timer_expr.h"

namespace {

struct lists {
  param_list values;
  std::string ch[SYS_PARAMS];
  std::string dev[SYS_PARAMS];
};

std::string subst(const char* text, lists& l, int count, bool with_params = true) {
  return param_subst(text, &l.values, count, with_params ? l.ch : nullptr, with_params ? l.dev : nullptr)
      .value_or("<none>");
}

TEST(SystemParamSubst, References) {
  lists l;
  l.values = {"first", "", "a b&c"};
  l.ch[0] = "ch one";
  l.ch[8] = "nine";
  l.dev[1] = "x y&z";
  l.dev[2] = "";
  struct row {
    const char* text;
    const char* expected;
  };
  const row rows[] = {
      {"echo $1$", "echo first"},
      {"echo $2$.", "echo ."},                     // an empty value disappears
      {"$3$|$_3$", "a+b%26c|a b&c"},               // encoded unless the name begins with "_"
      {"$4$", "$4$"},                              // beyond the count
      {"$0$", "$0$"},
      {"$-1$", "$-1$"},
      {"$P2$ $_P2$", "x+y%26z x y&z"},
      {"$P3$!", "!"},                              // empty parameter
      {"$P10$ $C10$", "$P10$ $C10$"},              // n above 9
      {"$C1$$C9$", "ch+onenine"},
      {"$C1x$", "ch+one"},                         // characters after the digits are ignored
      {"$C$ $_C$ $P$ $_$ $_P$", "$C$ $_C$ $P$ $_$ $_P$"},
      {"$abcdef$", "$abcdef$"},                    // six characters: no placeholder
      {"$12345$", "$12345$"},                      // five characters, but no such value
      {"$$1$", "$first"},
      {"$x$1$", "$xfirst"},                        // an invalid name's "$" is copied, scanning goes on
      {"cost 5$", "cost 5$"},
      {"$", "$"},
      {"", ""},
      {"$1", "$1"},
  };
  for (const row& r : rows) EXPECT_EQ(subst(r.text, l, 3), r.expected) << r.text;
}

TEST(SystemParamSubst, ValueCountAndMissingLists) {
  lists l;
  l.values = {"v"};
  EXPECT_EQ(subst("a$1$b", l, 0), "a$1$b");  // a list of count 0: the placeholder stays
  l.values = {""};
  EXPECT_EQ(subst("a$1$b", l, 1), "ab");     // an empty first entry disappears
  l.values = {"v"};
  EXPECT_EQ(subst("$1$$2$", l, 5), "v$2$");  // the count never reaches past the list
  EXPECT_EQ(param_subst("$1$ $P1$ $C1$", nullptr, 3, nullptr, nullptr).value_or("<none>"), "$1$ $P1$ $C1$");
  EXPECT_EQ(subst("$P1$", l, 1, false), "$P1$");
  EXPECT_FALSE(param_subst(nullptr, nullptr, 0, nullptr, nullptr).has_value());
}

TEST(SystemParamSubst, HexEscapesOfInsertedTextsAreResolvedInPlace) {
  lists l;
  l.dev[0] = "a~22b";
  EXPECT_EQ(subst("$_P1$", l, 0), "a\"b");
  EXPECT_EQ(l.dev[0], "a\"b");  // the stored text itself changes
  EXPECT_EQ(subst("$P1$", l, 0), "a%22b");
  // The command text itself is left alone.
  EXPECT_EQ(subst("x~41", l, 0), "x~41");
}

TEST(SystemParamSubst, ShellCharactersOfValuesAreEncoded) {
  lists l;
  l.values = {"; rm -rf / #", "$(id)", "`id`", "a'b\"c"};
  EXPECT_EQ(subst("echo $1$ $2$ $3$ $4$", l, 4), "echo %3B+rm+-rf+%2F+%23 %24%28id%29 %60id%60 a%27b%22c");
}

TEST(SystemParamSubst, ParameterListsAreCreatedEmpty) {
  EXPECT_TRUE(create_param_list(0).empty());
  param_list l = create_param_list(3);
  ASSERT_EQ(l.size(), 3u);
  for (const auto& e : l) EXPECT_TRUE(e.empty());
  delete_param_list(l, 3);
  EXPECT_TRUE(l.empty());
}

// Seconds until the expression's next time, read around the call so that a
// second boundary in between is allowed for.
void expect_seconds(const std::string& placeholder, const char* expr) {
  int16_t s1 = 0;
  const long before = static_cast<long>(set_timer(0, expr, &s1)) - time(nullptr);
  std::string text = "x " + placeholder + " y";
  tsreplace(text);
  int16_t s2 = 0;
  const long after = static_cast<long>(set_timer(0, expr, &s2)) - time(nullptr);
  const std::string a = "x " + std::to_string(before) + " y";
  const std::string b = "x " + std::to_string(after) + " y";
  const std::string c = "x " + std::to_string(before - 1) + " y";
  EXPECT_TRUE(text == a || text == b || text == c) << placeholder << " -> " << text;
}

TEST(SystemTimePlaceholders, SecondsUntilTheExpression) {
  expect_seconds("$TS60$", "60");
  expect_seconds("$TS10:00:00$", "10:00:00");
  expect_seconds("$TS5:0$", "5:0");
  expect_seconds("$TS1:30r0*5$", "1:30r0*5");
}

TEST(SystemTimePlaceholders, OtherFormsStay) {
  for (const char* text : {"$TS$", "$TSx$", "$TS60", "$TS:60$", "$TS60:$", "$TS60r$", "$TS60*$", "$TS6 0$",
                           "$TS60r5x$", "a $TS b"}) {
    std::string t = text;
    tsreplace(t);
    EXPECT_EQ(t, text);
  }
  std::string empty;
  EXPECT_EQ(tsreplace(empty), "");
}

TEST(SystemTimePlaceholders, SeveralAndAZeroTime) {
  std::string t = "$TS0$/$TS0$ and $TS0";
  tsreplace(t);
  EXPECT_EQ(t, "0/0 and $TS0");
}

TEST(SystemTimePlaceholders, AReplacementNeverGrowsTheText) {
  for (const char* text : {"[$TS99$]", "[$TS8:0:0:0$]", "[$TS99:23:59:59$]", "[$TS0:0:1$]", "[$TS1r9*99999$]",
                           "[$TS4294967295$]"}) {
    std::string t = text;
    tsreplace(t);
    EXPECT_LE(t.size(), std::string(text).size()) << text;
    EXPECT_EQ(t.find('$'), std::string::npos) << text << " -> " << t;
  }
}

}  // namespace
