/*
 * Runs shell commands through the different exec functions and checks exit codes, kept output,
 * time limits and signals. The exec_ functions are called inside a forked child by way of
 * run_child, which returns the child's exit code and, on request, its pid; that pid names the
 * output file the test then reads. Checks on a buffer have to happen inside the child too, so
 * those tests report the result as an exit code. process_command_ret and process_fw_command are
 * called directly in the test process.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "core/children.h"
#include "tests/core/tmp_root.h"

namespace {

using clock_type = std::chrono::steady_clock;

class CommandExec : public TmpRoot {};

TEST_F(CommandExec, ExecSystemWritesOutputFileAndReturnsExitCode) {
  pid_t pid = 0;
  EXPECT_EQ(run_child([] { return exec_system("echo hello; exit 3", 5); }, &pid), 3);
  EXPECT_EQ(read_file(command_output_file(pid)), "hello\n");
}

TEST_F(CommandExec, ExecSystemWithoutOutputLeavesNoFile) {
  pid_t pid = 0;
  EXPECT_EQ(run_child([] { return exec_system("true", 5); }, &pid), 0);
  EXPECT_FALSE(exists(command_output_file(pid)));
}

TEST_F(CommandExec, ExecSystemWithoutWorkFolderStillRuns) {
  // With the folder gone there is no place for the output file, yet the exit code must still come
  // through.
  std::filesystem::remove_all(path("var/cache/qovd"));
  EXPECT_EQ(run_child([] { return exec_system("echo x; exit 2", 5); }), 2);
}

TEST_F(CommandExec, ExecSystemEmptyCommandIsZero) {
  EXPECT_EQ(run_child([] { return exec_system("", 5) + exec_system(nullptr, 5); }), 0);
}

TEST_F(CommandExec, ExecSystemZeroSecondsHasNoLimit) {
  // The command outlasts one second, so a 0 taken as a very short limit would show as a status
  // other than 6.
  EXPECT_EQ(run_child([] { return exec_system("sleep 1.2; exit 6", 0); }), 6);
}

TEST_F(CommandExec, TimeLimitEndsChildAndCommandGroupWithStatusOne) {
  std::string pidfile = path("sleep.pid");
  auto t0 = clock_type::now();
  pid_t pid = 0;
  int code = run_child(
      [&] {
        add_child_process(getpid(), nullptr, 28, 1001, 1, nullptr, "slow");
        // The shell starts a process of its own, notes its pid and then waits. "partial" is
        // printed before the limit strikes and must survive in the output file.
        std::string cmd = "sleep 30 & echo $! > " + pidfile + "; echo partial; wait";
        return exec_system(cmd.c_str(), 1);
      },
      &pid);
  EXPECT_EQ(code, 1);
  // One second of limit plus slack, far below the 30 seconds of the sleep.
  EXPECT_LT(clock_type::now() - t0, std::chrono::seconds(4));
  EXPECT_EQ(read_file(command_output_file(pid)), "partial\n");
  // The command's own children belonged to the group and got the SIGTERM too.
  pid_t sleeper = std::atoi(read_file(pidfile).c_str());
  ASSERT_GT(sleeper, 0);
  bool gone = false;
  for (int i = 0; i < 200 && !gone; ++i) {
    std::string stat = read_file("/proc/" + std::to_string(sleeper) + "/stat");
    // An ended process may linger as a zombie until it is reaped, so state Z after the ")" counts
    // as gone just like a missing stat file. The loop allows 200 times 10 ms, about 2 seconds.
    gone = stat.empty() || stat.find(") Z") != std::string::npos;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone);
}

TEST_F(CommandExec, ForeignSigtermIsNotReportedAsSuccess) {
  pid_t pid = fork();
  if (pid == 0) {
    // A group of its own lets kill(-pid) below reach the child without hitting the test program.
    setpgid(0, 0);
    _exit(exec_system("sleep 30", 0));
  }
  // Time for the child to create its group; before that, kill(-pid) would find no such group.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  kill(-pid, SIGTERM);
  int ws = 0;
  waitpid(pid, &ws, 0);
  EXPECT_EQ(wait_status_code(ws), 128 + SIGTERM);
}

TEST_F(CommandExec, CommandKilledBySignalIsNotSuccess) {
  // $$ is the shell's own pid, so the command dies by signal 9 and 137 is expected.
  EXPECT_EQ(run_child([] { return exec_system("kill -9 $$", 5); }), 128 + 9);
}

TEST_F(CommandExec, ExecPopenAppendsOutputWithAngleBracketsBlanked) {
  int code = run_child([] {
    std::string buf = "pre:";
    int rc = exec_popen("echo '<b>x</b>'; echo second; exit 2", &buf, 5);
    // Each angle bracket becomes one blank, so "<b>x</b>" turns into " b x /b ". The text already
    // in the buffer stays in front.
    return (buf == "pre: b x /b \nsecond\n" && rc == 2) ? 0 : 1;
  });
  EXPECT_EQ(code, 0);
}

TEST_F(CommandExec, ExecPopenStopsKeepingOutputPastLimit) {
  int code = run_child([] {
    std::string buf;
    // Each line has 199 digits and a newline, 80000 characters in all. After 250 lines exactly
    // 50000 are held, which is not yet more than the limit, so one more line is kept. rc 0 shows
    // that the command could still run to its end.
    int rc = exec_popen("i=0; while [ $i -lt 400 ]; do printf '%0199d\\n' $i; i=$((i+1)); done", &buf, 10);
    // Lines are read in pieces of at most 255 characters; once more than
    // 50000 are held the rest is dropped.
    return (rc == 0 && buf.size() > 50000 && buf.size() <= 50000 + 255) ? 0 : 1;
  });
  EXPECT_EQ(code, 0);
}

TEST_F(CommandExec, ExecPopenWithoutBufferDoesNotRun) {
  std::string marker = path("ran");
  int code = run_child([&] { return exec_popen(("touch " + marker).c_str(), nullptr, 5); });
  // Here 1 means refused, and the missing marker file proves that the command was not started.
  EXPECT_EQ(code, 1);
  EXPECT_FALSE(exists(marker));
}

TEST_F(CommandExec, ExecPopenTimesOut) {
  auto t0 = clock_type::now();
  int code = run_child([] {
    std::string buf;
    return exec_popen("echo a; sleep 30", &buf, 1);
  });
  EXPECT_EQ(code, 1);
  EXPECT_LT(clock_type::now() - t0, std::chrono::seconds(4));
}

TEST_F(CommandExec, ExecPopen2CopiesOutputIntoFile) {
  pid_t pid = 0;
  EXPECT_EQ(run_child([] { return exec_popen2("echo one; echo two; exit 7", 5); }, &pid), 7);
  EXPECT_EQ(read_file(command_output_file(pid)), "one\ntwo\n");
  // An empty command is an error here, unlike in exec_system, where it gives 0.
  EXPECT_EQ(run_child([] { return exec_popen2("", 5); }), 1);
}

TEST_F(CommandExec, ExecPopen2CopiesAtMost100000Characters) {
  pid_t pid = 0;
  // yes would go on forever. A status other than 1 tells that the size limit ended the copying and
  // not the time limit.
  EXPECT_NE(run_child([] { return exec_popen2("yes 0123456789012345678", 10); }, &pid), 1);
  std::string out = read_file(command_output_file(pid));
  EXPECT_GE(out.size(), 100000u);
  EXPECT_LT(out.size(), 100000u + 512);
}

TEST_F(CommandExec, WriteValuefileAppendsLinesToOwnOutputFile) {
  pid_t pid = 0;
  run_child(
      [] {
        write_valuefile("A=%d", 1);
        write_valuefile("B=%s", "two");
        return 0;
      },
      &pid);
  EXPECT_EQ(read_file(command_output_file(pid)), "A=1\nB=two\n");
}

TEST_F(CommandExec, CloseAllFdsClosesEveryInheritedDescriptorButTheKeptOne) {
  int code = run_child([] {
    int keep = open("/dev/null", O_RDONLY);
    for (int i = 0; i < 60; ++i) open("/dev/null", O_RDONLY);
    // The count may exceed 60, because descriptors inherited from the test program are closed as
    // well. The return values 1, 2 and 3 tell which check failed.
    int closed = close_all_fds(keep);
    if (closed < 60) return 1;
    if (fcntl(keep, F_GETFD) < 0) return 2;
    DIR* d = opendir("/proc/self/fd");
    int left = 0;
    while (dirent* e = readdir(d)) {
      int fd = std::atoi(e->d_name);
      // opendir needs a descriptor itself, which shows up in the listing and must not be counted.
      if (e->d_name[0] != '.' && fd > 2 && fd != keep && fd != dirfd(d)) ++left;
    }
    closedir(d);
    return left == 0 ? 0 : 3;
  });
  EXPECT_EQ(code, 0);
}

TEST_F(CommandExec, ProcessCommandRetReturnsOutput) {
  auto out = process_command_ret("echo %s; echo %d", "first", 2);
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, "first\n2\n");
  // No command gives an empty text, not a missing value.
  auto none = process_command_ret(nullptr);
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, "");
}

TEST_F(CommandExec, ProcessCommandRetRunsLongCommandsWhole) {
  // With "echo " in front the command is 305 characters long, and neither it nor its output may be
  // cut.
  std::string word(300, 'w');
  auto out = process_command_ret("echo %s", word.c_str());
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, word + "\n");
}

TEST_F(CommandExec, ProcessFwCommandPassesOutputAndExitCode) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  EXPECT_EQ(process_fw_command(sv[0], "echo flashing %s; exit %d", "cul", 3), 3);
  // Without this close the read loop below would wait for more data instead of seeing the end.
  close(sv[0]);
  std::string got;
  char buf[256];
  ssize_t n;
  while ((n = read(sv[1], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
  close(sv[1]);
  EXPECT_EQ(got, "\nCommand: echo flashing cul; exit 3\nflashing cul\n");
  // With -1 there is nobody to send the output to, but the command still runs and its exit code is
  // returned.
  EXPECT_EQ(process_fw_command(-1, "echo dropped; exit 4"), 4);
  EXPECT_EQ(process_fw_command(-1, nullptr), 1);
}

}  // namespace
