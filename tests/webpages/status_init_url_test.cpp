// Receivers whose init url carries credentials ("xmlrpc_bin://user:pw@host:
// port"), through the running daemon: the receiver file keeps the url whole
// and only its owner may read it, the log and the status page show the
// user-info masked, and the events go to the host behind it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/harness/binrpc_wire.h"
#include "tests/harness/raw_rpc_client.h"
#include "tests/webpages/pages_fixture.h"

namespace pages_test {
namespace {

using qovtest::CcuProcess;
using qovtest::v_str;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class InitUrlCredentials : public PagesDaemon {
 protected:
  std::string handlers_path() const { return env_.sys("/var/QOVD.handlers"); }
  mode_t handlers_mode() const {
    struct stat st {};
    return stat(handlers_path().c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }
  std::string secret_url(CcuProcess p) const {
    return "xmlrpc_bin://hmuser:geheim@127.0.0.1:" + std::to_string(ccu_.port(p));
  }
  bool pong_reached(CcuProcess p) const {
    for (const auto& e : ccu_.events())
      if (e.process == p && e.event.datapoint == "PONG") return true;
    return false;
  }
  std::string masked_url(CcuProcess p) const {
    return "xmlrpc_bin://****@127.0.0.1:" + std::to_string(ccu_.port(p));
  }
};

TEST_F(InitUrlCredentials, AreMaskedInTheLogAndOnThePageAndKeptWholeInAPrivateFile) {
  struct Case {
    const char* level;  // the default, and the highest, which traces every call and dumps every message
    bool earlier_file;  // a receiver file of an earlier version, readable by all, is read back at start
  } cases[] = {{"1", true}, {"6", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("LOGLEVEL=") + c.level);
    std::string kept;
    std::vector<CcuProcess> receivers = {CcuProcess::Rf};
    if (c.earlier_file) {
      qovtest::make_dirs(env_.sys("/var"));
      kept = secret_url(CcuProcess::Wired) + "\twired-id\n";
      qovtest::write_file(handlers_path(), kept);
      ASSERT_EQ(chmod(handlers_path().c_str(), 0644), 0);
      receivers.push_back(CcuProcess::Wired);
    }
    start({std::string("LOGLEVEL=") + c.level});
    if (c.earlier_file) {
      EXPECT_EQ(handlers_mode(), 0600u) << "no longer readable by others";
    }

    auto answered = qovtest::rpc_exchange(
        env_.rpc_port(), qovtest::encode_request("init", {v_str(secret_url(CcuProcess::Rf)), v_str("rf-id")}), 3000);
    ASSERT_TRUE(answered && !answered->is_fault());
    // Inside a multicall init is not carried out, and the refused message is dumped.
    qovtest::rpc_exchange(env_.rpc_port(),
                          qovtest::encode_multicall({{"init", {v_str(secret_url(CcuProcess::Wired)), v_str("x")}}}),
                          3000);
    EXPECT_EQ(qovtest::read_file(handlers_path()), kept + secret_url(CcuProcess::Rf) + "\trf-id\n");
    EXPECT_EQ(handlers_mode(), 0600u);

    // The events reach the host behind the user-info.
    auto pinged = qovtest::rpc_exchange(env_.rpc_port(), qovtest::encode_request("ping", {v_str("caller-7")}), 3000);
    ASSERT_TRUE(pinged && !pinged->is_fault());
    for (CcuProcess p : receivers)
      EXPECT_TRUE(qovtest::wait_until([&] { return pong_reached(p); }, 4000)) << ccu_.port(p);

    const std::string page = body_of(get("/?m=15"));
    EXPECT_TRUE(has(page, std::string("  QovD-Log(") + c.level + ")")) << page;
    for (CcuProcess p : receivers)
      EXPECT_TRUE(has(page, "  als RPC-Server(INIT) von 127.0.0.1:" + std::to_string(ccu_.port(p)) + " (" +
                                masked_url(p) + ") angefordert!\n"))
          << page;
    EXPECT_TRUE(logged("INIT '" + masked_url(CcuProcess::Rf) + "' 'rf-id'"));
    const std::string text = log();
    // In the clear, or as the bytes of a hex dump.
    for (const char* secret : {"geheim", "hmuser", "67 65 68 65 69 6D", "68 6D 75 73 65 72"}) {
      EXPECT_FALSE(has(page, secret)) << secret;
      EXPECT_FALSE(has(text, secret)) << secret << " in: " << text.substr(text.rfind('\n', text.find(secret)) + 1, 200);
    }
    env_.stop_all();
    unlink(handlers_path().c_str());
    unlink((env_.root() + "qovd.log").c_str());
    ccu_.clear_records();
  }
}

}  // namespace
}  // namespace pages_test
