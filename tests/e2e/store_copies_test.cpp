// The user's own copies of the store, whatever their names, survive starts
// and saves of the real program; a work file that a killed save left behind
// is removed by the next start, and only that.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include "tests/harness/daemon_harness.h"
#include "tests/harness/raw_rpc_client.h"

namespace {

// The RPC port answers: start-up is through.
bool rpc_answers(const qovtest::daemon_harness& env) {
  return qovtest::wait_until(
      [&] {
        qovtest::RawRpcClient probe;
        return probe.connect(env.rpc_port(), 200) &&
               probe.call(qovtest::encode_request("system.listMethods", {}), 1000).has_value();
      },
      10000);
}

// The pages' save (page 70), which copies the store into the root folder; its
// answer comes once the save is done.
bool save_from_page(const qovtest::daemon_harness& env) {
  const int fd = qovtest::connect_tcp(env.http_port(), 5000);
  if (fd < 0) return false;
  const std::string request = "GET /?m=70 HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
  std::string answer;
  const bool sent = write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size());
  const bool done = sent && qovtest::read_until_closed(fd, 10000, &answer);
  close(fd);
  return done && !answer.empty();
}

// The block of a device of a newer type, which the store keeps byte for
// byte, long enough to reach `bytes`.
std::string newer_block(size_t bytes) {
  std::string text = "41 00001 HM-NEW\n NEW 1\n";
  while (text.size() < bytes) text += " " + std::string(400, 'n') + "\n";
  return text;
}

// A store with one served device and that block.
std::string store_of(size_t bytes) { return "0 0\n2.13.1 0\n28 05001 HM-RC-P1\n" + newer_block(bytes) + "EOF\n"; }

// The names in a folder that begin or end like the store's, less the store's
// own three files.
std::vector<std::string> store_like_names(const std::string& dir) {
  std::vector<std::string> names;
  for (const std::string& n : qovtest::list_dir(dir))
    if (n.find("qovd.ps") != std::string::npos && n != "qovd.ps" && n != "qovd.ps.bak" && n != "qovd.ps.sav")
      names.push_back(n);
  return names;
}

TEST(StoreCopiesE2E, TheUsersCopiesSurviveStartsAndSaves) {
  qovtest::daemon_harness env({"AUTOSAVE=1"});
  qovtest::make_dirs(env.sys("/tmp"));
  qovtest::write_file(env.root() + "qovd.inc", qovtest::read_file(std::string(QOVD_SOURCE_DIR) + "/data/qovd.inc"));
  qovtest::write_file(env.root() + "qovd.ps", store_of(0));
  // Copies as users name them: six letters or digits like a work file's end,
  // other names, dated ones; and an earlier version's leftover of a save.
  const std::vector<std::string> copies = {
      env.root() + "qovd.ps.backup",     env.root() + "qovd.ps.201219",       env.root() + "qovd.ps.bak2",
      env.root() + "qovd.ps.2026-12-19", env.root() + "qovd.ps.Ab12Cd",       env.sys("/tmp/qovd.ps.sav.backup"),
      env.sys("/tmp/qovd.ps.sav.201219")};
  for (const std::string& c : copies) qovtest::write_file(c, "0 0\n2.13.1 0\n28 05002 HM-RC-P1\nEOF\n" + c);

  for (int start = 0; start < 2; start++) {
    const pid_t pid = env.start_and_wait();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(rpc_answers(env));
    for (int save = 0; save < 3; save++) ASSERT_TRUE(save_from_page(env)) << "save " << save;
    ASSERT_TRUE(env.send_signal(pid, SIGTERM));  // the stop saves once more
    ASSERT_EQ(env.wait_exit(pid, 10000), 0);
    for (const std::string& c : copies)
      EXPECT_EQ(qovtest::read_file(c), "0 0\n2.13.1 0\n28 05002 HM-RC-P1\nEOF\n" + c) << c << ", start " << start;
  }
  EXPECT_EQ(qovtest::read_file(env.root() + "qovd.ps.bak"), qovtest::read_file(env.root() + "qovd.ps"))
      << "the saves rotated the store as before";
}

// A save killed while it writes: the file size limit ends the program with
// SIGXFSZ in the middle of the store's work file. With /tmp there, the kill
// hits the /tmp copy; without it (the /tmp copy fails), the copy into the
// root folder.
TEST(StoreCopiesE2E, AWorkFileOfAKilledSaveIsRemovedAtTheNextStart) {
  constexpr rlim_t LIMIT = 64 * 1024;
  for (const bool with_tmp : {true, false}) {
    SCOPED_TRACE(with_tmp ? "killed writing the /tmp copy" : "killed writing the root copy");
    qovtest::daemon_harness env({"AUTOSAVE=1"});
    if (with_tmp) qovtest::make_dirs(env.sys("/tmp"));
    const std::string block = newer_block(4 * LIMIT);
    const std::string store = store_of(4 * LIMIT);
    qovtest::write_file(env.root() + "qovd.ps", store);
    qovtest::write_file(env.root() + "qovd.ps.backup", "the user's copy");
    const std::string work_dir = with_tmp ? env.sys("/tmp") : env.root();
    const std::vector<std::string> before = store_like_names(work_dir);

    rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    limited.rlim_cur = LIMIT;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const pid_t pid = env.start();  // inherits the limit
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    ASSERT_GT(pid, 0);
    // The loop's first pass saves the /tmp copy; the copy into the root
    // folder waits for the stop's save.
    if (!with_tmp) {
      ASSERT_TRUE(rpc_answers(env));
      ASSERT_TRUE(env.send_signal(pid, SIGTERM));
    }
    ASSERT_EQ(env.wait_exit(pid, 20000), 128 + SIGXFSZ) << "killed in the save";

    std::vector<std::string> left;
    for (const std::string& n : store_like_names(work_dir))
      if (std::find(before.begin(), before.end(), n) == before.end()) left.push_back(n);
    ASSERT_EQ(left.size(), 1u) << "the killed save's work file";
    const std::string work = work_dir + "/" + left[0];
    EXPECT_EQ(left[0].rfind(with_tmp ? ".qovd.ps.sav.saving-" : ".qovd.ps.saving-", 0), 0u) << left[0];
    EXPECT_EQ(qovtest::read_file(work).size(), LIMIT) << "cut by the kill";
    EXPECT_EQ(qovtest::read_file(env.root() + "qovd.ps"), store) << "the store stays whole";

    if (!with_tmp) qovtest::make_dirs(env.sys("/tmp"));
    const pid_t next = env.start_and_wait();
    ASSERT_GT(next, 0);
    ASSERT_TRUE(rpc_answers(env));
    EXPECT_FALSE(qovtest::file_exists(work)) << "removed at the start";
    EXPECT_EQ(qovtest::read_file(env.root() + "qovd.ps.backup"), "the user's copy");
    ASSERT_TRUE(env.send_signal(next, SIGTERM));
    ASSERT_EQ(env.wait_exit(next, 10000), 0);
    const std::string saved_store = qovtest::read_file(env.root() + "qovd.ps");
    EXPECT_NE(saved_store.find("28 05001 HM-RC-P1\n"), std::string::npos) << "every device kept";
    EXPECT_NE(saved_store.find(block + "EOF\n"), std::string::npos) << "every device kept";
  }
}

}  // namespace
