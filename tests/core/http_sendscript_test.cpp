/*
 * Checks sendscript, which posts a script to an engine and returns the raw reply with headers,
 * script output and the variable listing in XML. A fake engine runs a small subset of the script
 * language or sends a fixed reply, and it records the requests it received. The tests cover the
 * exact request, long and endless replies, engines that cannot be reached and engines that fall
 * silent.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "core/http_client.h"
#include "tests/harness/fake_script_engine.h"

namespace {

// The body of a raw reply, cut at the variable listing, as the callers do.
std::string output_of(const std::string& reply) {
  size_t b = reply.find("\r\n\r\n");
  std::string body = b == std::string::npos ? "" : reply.substr(b + 4);
  // Without a listing find gives npos, and substr then returns the whole body.
  return body.substr(0, body.find("<xml>"));
}

TEST(SendScript, PostsTheScriptAndReturnsTheRawReply) {
  FakeScriptEngine engine;
  const std::string script = "var n = \"HM-CCU\";Write(n);WriteLine(\" a&b=c\");id = \"DONE\";";
  // A null host stands for the local machine, as the Host line expected below shows.
  auto reply = sendscript(nullptr, engine.port(), script.c_str());
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  EXPECT_EQ(output_of(*reply), "HM-CCU a&b=c\n");
  EXPECT_NE(reply->find("<id>DONE</id>"), std::string::npos);

  auto got = engine.requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], "POST /tclrega.exe HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                    "Connection: close\r\nHost: 127.0.0.1:" +
                        std::to_string(engine.port()) + "\r\nContent-Length: " + std::to_string(script.size()) +
                        "\r\n\r\n" + script);
}

TEST(SendScript, LongRepliesArriveWhole) {
  FakeScriptEngine engine;
  std::string text(30000, 'v');
  auto reply = sendscript("localhost", engine.port(), ("Write(\"" + text + "\");id=\"DONE\";").c_str());
  ASSERT_TRUE(reply);
  EXPECT_EQ(output_of(*reply), text);
  // The closing tags are checked too, because matching text alone would not show that the tail of
  // the reply arrived.
  EXPECT_NE(reply->find("<id>DONE</id></xml>"), std::string::npos);
}

TEST(SendScript, AnEndlessReplyIsKeptUpToItsLimit) {
  FakeScriptEngine engine;
  // The engine offers 300000 bytes more than the limit. The reply is cut at exactly the limit and
  // still counts as a success.
  engine.set_reply(std::string(SENDSCRIPT_REPLY_LIMIT + 300000, 'x'), true);
  auto reply = sendscript("127.0.0.1", engine.port(), "x=1;");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->size(), SENDSCRIPT_REPLY_LIMIT);
}

TEST(SendScript, NoReplyWithoutAnEngine) {
  uint16_t closed;
  {
    FakeScriptEngine gone;
    closed = gone.port();
  }
  FakeScriptEngine engine;
  EXPECT_FALSE(sendscript("127.0.0.1", 0, "x=1;"));
  EXPECT_FALSE(sendscript("bad_host!", engine.port(), "x=1;"));
  EXPECT_FALSE(sendscript("127.0.0.1", closed, "x=1;"));
  // One of the calls used this engine's port with a bad host name, so the empty list shows that
  // the name was not replaced by the local machine.
  EXPECT_TRUE(engine.requests().empty());
}

TEST(SendScript, SilentEngineEndsAfterBoundedTimeOuts) {
  struct Case {
    std::string sent;  // what the engine sends before it stalls
  } cases[] = {{""}, {"HTTP/1.1 200 OK\r\n\r\npartial"}};
  for (const auto& c : cases) {
    FakeScriptEngine engine;
    engine.set_reply(c.sent, false);
    auto t0 = std::chrono::steady_clock::now();
    // Three time-outs of 200 ms make about 600 ms, hence the lower bound of 0.55 s. The caller
    // gets what had arrived until then, even if that is nothing, so a silent engine gives an empty
    // reply and not a missing one.
    auto reply = sendscript_timed(nullptr, engine.port(), "id=\"DONE\";", 200, 3);
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, c.sent);
    EXPECT_GE(took, 0.55);
    EXPECT_LT(took, 2.0);
  }
  // The daemon's own bound: about 30 s in all.
  EXPECT_EQ(SENDSCRIPT_IO_TIMEOUT_MS * SENDSCRIPT_MAX_TIMEOUTS, 30000);
}

TEST(FakeEngine, ListsVariablesAfterTheOutput) {
  // Write runs while a is still 1, but the listing shows the final values, so a appears as x;y.
  // The semicolon inside the quotes does not end a statement, and the unknown call adds nothing.
  EXPECT_EQ(FakeScriptEngine::run_script("a=1; Write(a); b = \"x;y\"; a = b; unknown(); id=\"DONE\""),
            "1<xml><a>x;y</a><b>x;y</b><id>DONE</id></xml>");
}

}  // namespace
