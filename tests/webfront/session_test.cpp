// Controller sessions (the script engine's answer, the grant files) and the
// password file of a USERLOGIN without a password, through the built program.
#include <crypt.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include "tests/harness/fake_page_server.h"
#include "tests/harness/fake_script_engine.h"
#include "tests/webfront/front_fixture.h"
#include "webfront/web_password.h"

namespace front_test {
namespace {

// Puts qovweb between a fake daemon, which records the requests that reach it, and a fake script
// engine, which plays the controller confirming or refusing a session.
class Sessions : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(daemon_.ok());
    daemon_.set_page("<a href='?sid=<!SID!>'>");
    env_.write_proxy();
    settings({});
  }
  // The three connection settings are filled in last and override the caller's, so a test passes
  // only the access and log-in values it is about.
  void settings(std::map<int, std::string> s) {
    s[P_LISTENPORT] = std::to_string(daemon_.port());
    s[P_HM_HOST] = "127.0.0.1";
    s[P_HM_SCRIPT_PORT] = std::to_string(engine_.port());
    env_.write_settings(s);
  }
  // The key is the sid with its '@' signs removed, so "@ab@c" and "abc" share one grant file.
  std::string grant(const std::string& key) const { return env_.sys("/var/cache/qovd/" + key + ".acc"); }
  // Full access means exactly one new request arrived and it still asks for m=5; a reader's
  // request arrives as m=51 instead. The size check also guards back() against an empty list.
  bool forwarded_full(const ProgramResult& res, size_t before) {
    auto r = daemon_.requests();
    return res.out.rfind("HTTP/1.1 200 OK", 0) == 0 && r.size() == before + 1 &&
           r.back().find("m=5&r=") != std::string::npos;
  }
  front_env env_;
  qovtest::fake_page_server daemon_;
  FakeScriptEngine engine_;
};

TEST_F(Sessions, AConfirmedSessionIsRememberedFor1799Seconds) {
  engine_.set_reply(FakeScriptEngine::http_reply("<ret>1</ret><xml><ret>1</ret></xml>"));
  // The sid is encoded twice: %2540 becomes %40 and then '@', giving "@ab@c".
  ProgramResult first = env_.get(kPage + "?sid=%2540ab%2540c&m=5");
  EXPECT_TRUE(forwarded_full(first, 0)) << first.out;
  ASSERT_EQ(engine_.scripts().size(), 1u);
  // The script asks about the sid key, without the '@'.
  EXPECT_NE(engine_.scripts()[0].find("GetSessionVarStr(\"abc\")"), std::string::npos) << engine_.scripts()[0];
  struct stat st;
  ASSERT_EQ(stat(grant("abc").c_str(), &st), 0);
  // The page gets the sid itself.
  EXPECT_NE(first.out.find("sid=@ab@c"), std::string::npos);

  // Within the time: no question, and the grant keeps its time.
  utimbuf older{st.st_atime, st.st_mtime - 1000};
  utime(grant("abc").c_str(), &older);
  // One request came before this one, hence the 1. The grant is 1000 seconds old, still within the
  // limit, so the script engine isn't asked and its script count stays at 1.
  EXPECT_TRUE(forwarded_full(env_.get(kPage + "?sid=abc&m=5"), 1));
  EXPECT_EQ(engine_.scripts().size(), 1u);
  ASSERT_EQ(stat(grant("abc").c_str(), &st), 0);
  // Using a grant doesn't renew it, so a busy session is also put to the controller again once the
  // time since its confirmation has run out.
  EXPECT_EQ(st.st_mtime, older.modtime);

  // Aged: asked again, and a refusal of the controller removes the grant.
  utimbuf aged{st.st_atime, std::time(nullptr) - 1800};
  utime(grant("abc").c_str(), &aged);
  engine_.set_reply(FakeScriptEngine::http_reply("<ret>0</ret>"));
  // The settings offer neither open access nor a log-in, so a refused session leaves no way in and
  // ends in the 500 page.
  EXPECT_NE(env_.get(kPage + "?sid=abc&m=5").out.find("500 Internal Server Error"), std::string::npos);
  EXPECT_EQ(engine_.scripts().size(), 2u);
  EXPECT_FALSE(qovtest::file_exists(grant("abc")));
}

// A reply of 65537 gives full access, while 2 and an empty answer give reading only. With -1 or no
// tags the settings decide: "1+" still gives full access, a USERLOGIN asks for the log-in, and
// neither gives the 500 page.
TEST_F(Sessions, TheAnswerBetweenTheTagsDecides) {
  struct {
    const char* reply;  // none: the engine is not asked (closed port)
    const char* access;
    const char* login;
    const char* expect;  // "full", "read", "500", "401"
  } cases[] = {
      {"<ret>65537</ret>", "", "", "full"},
      {"<ret>2</ret>", "1", "", "read"},
      {"<ret>2</ret>", "", "", "read"},
      {"<ret></ret>", "1", "", "read"},
      {"<ret>-1</ret>", "", "", "500"},  // no answer and no other way in: closed
      {"no tags", "", "admin:x", "401"},
      {"<ret>-1</ret>", "1+", "", "full"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.reply) + " / " + c.access + " / " + c.login);
    settings({{P_USERACCESS, c.access}, {P_USERLOGIN, c.login}});
    engine_.set_reply(FakeScriptEngine::http_reply(c.reply));
    // A new key for each case keeps a grant left by an earlier one from answering in place of the
    // engine.
    const std::string key = "s" + std::to_string(n++);
    ProgramResult res = env_.get(kPage + "?sid=" + key + "&m=5");
    const auto r = daemon_.requests();
    const std::string expect = c.expect;
    if (expect == "500") {
      EXPECT_NE(res.out.find("500 Internal Server Error"), std::string::npos);
    } else if (expect == "401") {
      EXPECT_NE(res.out.find("401 Unauthorized"), std::string::npos);
    } else {
      ASSERT_FALSE(r.empty());
      // Both sides are truth values: m=51 must be missing exactly when full access is expected.
      EXPECT_EQ(r.back().find("m=51") == std::string::npos, expect == "full") << r.back();
    }
    // Only the controller's confirmation leaves a grant. The last case has full access too, but
    // from the settings, so no file is written.
    EXPECT_EQ(qovtest::file_exists(grant(key)), std::string(c.reply) == "<ret>65537</ret>");
  }
}

// Without its '@' signs the sid leaves an empty key, so there is nothing to ask the engine about,
// yet the page still gets the sid as sent.
TEST_F(Sessions, ASidOfOnlyAtSignsIsNoSid) {
  settings({{P_USERACCESS, "1"}});
  daemon_.set_page("[<!SID!>]");
  ProgramResult res = env_.get(kPage + "?sid=@@&m=15");
  EXPECT_TRUE(engine_.scripts().empty());
  EXPECT_EQ(body_of(res.out), "[@@]");
  // Bytes other than letters, digits and '@' become '_'.
  res = env_.get(kPage + "?sid=a%2520b%3Cc&m=15");
  // %2520 decodes twice to a space and %3C to '<'; both turn into '_'.
  EXPECT_EQ(body_of(res.out), "[a_b_c]");
}

class PasswordFile : public Sessions {
 protected:
  // USERLOGIN names the user without a password, which makes qovweb turn to qovd.pwd for the
  // check.
  std::string login(const std::string& credentials) {
    settings({{P_USERLOGIN, "admin"}});
    return env_.get(kPage + "?m=15", {"HTTP_AUTHORIZATION=" + basic(credentials)}).out;
  }
};

TEST_F(PasswordFile, TheDaemonsHashIsVerified) {
  // crypt_r needs this structure zeroed before its first use, and the returned hash may point into
  // it, so it has to outlive the hash.
  crypt_data data{};
  const char* hash = crypt_r("s3cret", "$6$abcdefgh$", &data);
  ASSERT_NE(hash, nullptr);
  qovtest::write_file(env_.root() + "qovd.pwd", std::string(hash) + "\n");
  EXPECT_EQ(login("admin:s3cret").rfind("HTTP/1.1 200 OK", 0), 0u);
  EXPECT_EQ(login("admin:s3cret2").rfind("HTTP/1.1 401", 0), 0u);
}

TEST_F(PasswordFile, TheOlderScrambledFormStillWorks) {
  qovtest::write_file(env_.root() + "qovd.pwd", scramble_password("alt:pw") + "\n");
  // The credentials are split at the first colon only, so the password here is "alt:pw".
  EXPECT_EQ(login("admin:alt:pw").rfind("HTTP/1.1 200 OK", 0), 0u);
  std::string plain;
  // A control byte, a byte above 127 and a space must survive scrambling and back.
  ASSERT_TRUE(unscramble_password(scramble_password("\x01\xff x"), plain));
  EXPECT_EQ(plain, "\x01\xff x");
}

TEST_F(PasswordFile, WithoutTheFileOnlyTheEmptyPasswordPasses) {
  EXPECT_EQ(login("admin:").rfind("HTTP/1.1 200 OK", 0), 0u);
  qovtest::write_file(env_.root() + "qovd.pwd", "not a password file\n");
  // A file with unusable content is not treated like a missing one: even the empty password is
  // refused.
  EXPECT_EQ(login("admin:").rfind("HTTP/1.1 401", 0), 0u);
}

}  // namespace
}  // namespace front_test
