/*
 * Follows child processes through the registry, from registration until the callback has run and
 * the record is gone. Two calls do the work: check_child_status collects ended children and stores
 * their status in the record, then check_child_processes calls the callback, deletes the output
 * file and removes the record. reap_until_ended repeats the first call until the status is there,
 * so a test needs the second one afterwards. The callback leaves what it was given in the global
 * seen, which the fixture resets before each test.
 */
#include <sys/socket.h>

#include <chrono>
#include <thread>

#include "core/children.h"
#include "tests/core/tmp_root.h"

namespace {

struct seen_call {
  int calls = 0;
  int16_t type = 0;
  uint32_t number = 0;
  int16_t channel = 0;
  // Starts at a value that no ended child reports, so a callback that did not run cannot pass for
  // status 0.
  int status = -2;
  std::string path;
  std::string output;
  bool file_existed = false;
  std::string data_text;
};
seen_call seen;

// Stands for the data a caller attaches to a child. The callback gets it as child_data and finds
// the text by dynamic_cast.
struct text_data : child_data {
  explicit text_data(std::string t) : text(std::move(t)) {}
  std::string text;
};

void record_callback(int16_t type, uint32_t number, int16_t channel, int status, child_data* data,
                     const char* path) {
  ++seen.calls;
  seen.type = type;
  seen.number = number;
  seen.channel = channel;
  seen.status = status;
  seen.path = path;
  // The file has to be looked at here, since it is deleted once the callback returns.
  seen.file_existed = access(path, F_OK) == 0;
  seen.output = TmpRoot::read_file(path);
  if (auto* t = dynamic_cast<text_data*>(data)) seen.data_text = t->text;
}

// Reaps until the child of pid has ended in the registry (at most 5 s).
bool reap_until_ended(pid_t pid) {
  for (int i = 0; i < 500; ++i) {
    check_child_status();
    // Looked up anew in each round. The record stays after the child has ended, with a status of 0
    // or more, until check_child_processes removes it.
    child_process* c = get_child_process(pid);
    if (c && c->status >= 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Forks a command child the way the device families do.
pid_t start_command_child(const char* command, int seconds, child_callback cb) {
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGCHLD, SIG_DFL);
    // Makes the child leader of its own group, so that a signal to the group also reaches the
    // command it starts.
    setpgid(0, 0);
    close_all_fds(-1);
    // After the fork both processes have their own copy of the registry. This entry exists in the
    // child alone; the parent's entry below carries the callback and the data.
    add_child_process(getpid(), nullptr, 28, 1001, 2, nullptr, "TEST");
    _exit(exec_system(command, seconds));
  }
  add_child_process(pid, cb, 28, 1001, 2, std::make_unique<text_data>("payload"), "TEST %d", 7);
  return pid;
}

class ChildRegistry : public TmpRoot {
 protected:
  void SetUp() override {
    TmpRoot::SetUp();
    seen = seen_call{};
  }
};

TEST_F(ChildRegistry, CallbackGetsExitCodeAndOutputThenFileAndRecordGo) {
  pid_t pid = start_command_child("echo out; exit 4", 5, record_callback);
  ASSERT_EQ(get_child_process(pid)->description, "TEST 7");
  ASSERT_TRUE(reap_until_ended(pid));
  check_child_processes();
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.type, 28);
  EXPECT_EQ(seen.number, 1001u);
  EXPECT_EQ(seen.channel, 2);
  EXPECT_EQ(seen.status, 4);
  EXPECT_EQ(seen.path, command_output_file(pid));
  EXPECT_EQ(seen.output, "out\n");
  EXPECT_EQ(seen.data_text, "payload");
  EXPECT_FALSE(exists(seen.path));
  // The record must be gone, or the callback would run again at the next check.
  EXPECT_EQ(get_child_process(pid), nullptr);
}

TEST_F(ChildRegistry, CommandWithoutOutputLeavesNoFile) {
  pid_t pid = start_command_child("exit 0", 5, record_callback);
  ASSERT_TRUE(reap_until_ended(pid));
  check_child_processes();
  EXPECT_EQ(seen.status, 0);
  EXPECT_FALSE(seen.file_existed);
}

TEST_F(ChildRegistry, RunningChildrenStayUntilTheyEnd) {
  pid_t pid = start_command_child("sleep 0.3", 5, record_callback);
  check_child_status();
  check_child_processes();
  // Neither check may act on a child that is still running.
  EXPECT_EQ(seen.calls, 0);
  ASSERT_NE(get_child_process(pid), nullptr);
  ASSERT_TRUE(reap_until_ended(pid));
  check_child_processes();
  EXPECT_EQ(seen.calls, 1);
}

TEST_F(ChildRegistry, ChildEndedBeforeRegistrationKeepsItsExitCode) {
  pid_t pid = fork();
  if (pid == 0) _exit(5);
  // Let it end and be reaped while the registry does not know it yet.
  for (int i = 0; i < 500 && kill(pid, 0) == 0; ++i) {
    // Reaps a child the registry has no record of. kill(pid, 0) succeeds while the child runs or
    // is a zombie, so the loop ends once it has really been reaped.
    check_child_status();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  add_child_process(pid, record_callback, 28, 1, 1, nullptr, "late");
  // The exit code cannot be fetched a second time from the system, so it must have been kept until
  // the registration.
  ASSERT_EQ(get_child_process(pid)->status, 5);
  check_child_processes();
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.status, 5);
}

TEST_F(ChildRegistry, ChildKilledBySignalReportsSignalPlus128) {
  pid_t pid = fork();
  if (pid == 0) {
    raise(SIGKILL);
    _exit(0);
  }
  // A null description is accepted. Signal 9 is reported as 137, which keeps it apart from
  // ordinary low exit codes.
  add_child_process(pid, record_callback, 0, 0, 0, nullptr, nullptr);
  ASSERT_TRUE(reap_until_ended(pid));
  check_child_processes();
  EXPECT_EQ(seen.status, 128 + SIGKILL);
}

TEST_F(ChildRegistry, KillChildPgidsEndsWholeProcessGroups) {
  pid_t pid = start_command_child("sleep 30", 0, record_callback);
  // Gives the child time to set up its group and start the command before the group is signalled.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  kill_child_pgids();
  ASSERT_TRUE(reap_until_ended(pid));
  check_child_processes();
  // The command child exits through its SIGTERM handler: no time-out, so
  // it reports the signal rather than success.
  EXPECT_EQ(seen.status, 128 + SIGTERM);
}

TEST_F(ChildRegistry, InvalidPidsAreIgnored) {
  // For kill() 0 and negative numbers mean process groups, so such a pid must not get into the
  // registry.
  add_child_process(0, record_callback, 0, 0, 0, nullptr, "x");
  add_child_process(-3, record_callback, 0, 0, 0, nullptr, "x");
  EXPECT_TRUE(child_list.empty());
  EXPECT_EQ(get_child_process(0), nullptr);
  del_child_process(0, 0);
}

TEST_F(ChildRegistry, DescriptionIsCutAt149Characters) {
  // The test's own pid serves as a running process, so no child is needed.
  add_child_process(getpid(), nullptr, 0, 0, 0, nullptr, "%s", std::string(300, 'd').c_str());
  EXPECT_EQ(get_child_process(getpid())->description.size(), 149u);
}

TEST_F(ChildRegistry, ListShowsRunningAndEndedChildren) {
  add_child_process(getpid(), nullptr, 0, 0, 0, nullptr, "LOGFILEMOVE");
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  // Reaped here and not by the registry, which therefore learns at registration that the process
  // is gone.
  waitpid(gone, nullptr, 0);
  add_child_process(gone, nullptr, 0, 0, 0, nullptr, "gone");  // no such process any more: ended
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  list_child_pgids(sv[0]);
  close(sv[0]);
  std::string got;
  char buf[512];
  ssize_t n;
  while ((n = read(sv[1], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
  close(sv[1]);
  // The ages are whole seconds since registration: 0, or 1 when a second
  // boundary passed in between.
  for (const char* one : {"(1s)"})
    for (size_t at; (at = got.find(one)) != std::string::npos;) got.replace(at, 4, "(0s)");
  char running[64];
  std::snprintf(running, sizeof running, "  %5d qovd (0s): LOGFILEMOVE\n", getpid());
  // The child registered last is listed first. An ended one shows EXIT in place of its pid.
  EXPECT_EQ(got, std::string("  <b>gestartete Child-Prozesse:</b>\n") + "   EXIT qovd (0s): gone\n" + running + "\n");
}

TEST_F(ChildRegistry, EmptyRegistryListsNothing) {
  int sv[2];
  // Non-blocking, because a read from an empty socket would otherwise wait forever instead of
  // failing.
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sv), 0);
  list_child_pgids(sv[0]);
  char buf[8];
  EXPECT_LT(read(sv[1], buf, sizeof buf), 0);
  close(sv[0]);
  close(sv[1]);
}

TEST(ChildStr, DeviceAndChannelAddresses) {
  // Two digits of type and five of number, both filled with zeros. Channel -1 leaves the channel
  // off, while 0 is a channel and is shown.
  EXPECT_STREQ(create_child_str(28, 1, 2), "QOV2800001:2");
  EXPECT_STREQ(create_child_str(28, 1, -1), "QOV2800001");
  EXPECT_STREQ(create_child_str(5, 12345, 0), "QOV0512345:0");
}

}  // namespace
