// The ways out of the daemon: stops by mode, the restart into a new image,
// the requests through the loop and the recorded signals. Each runs in a
// forked child that plays a started daemon.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "core/config.h"
#include "daemon/daemon.h"
#include "core/ini_file.h"
#include "core/startup.h"
#include "core/sysroot.h"
#include "core/tcp_handlers.h"
#include "tests/harness/daemon_harness.h"

namespace {

// Each test forks a child that enters the state of a started daemon and then leaves it through
// qovd_restart, main_loop or a raised signal. The parent judges by the child's exit status and by
// the files left in the harness directories: pid file, settings export and proxy setting. Codes 98
// and 99 mark a child that got past the point where it should have ended. The descriptor test at
// the end needs no child: it fills the global tables in the test process and empties them again.
class Stops : public ::testing::Test {
 protected:
  // In the child: the state of a daemon whose loop runs.
  void as_started_daemon() {
    // The sysroot and rootdir come first because the writes below go to paths built from them.
    // Both are set in the forked child, so the parent's own values stay as they were.
    setenv("QOVD_SYSROOT", env_.sysroot().c_str(), 1);
    rootdir = env_.root();
    prepare_work_dir();
    write_pid_file();
    write_proxy_setting(sys_path(PROXY_INFO_FILE).c_str(), rootdir.c_str());
    qovtest::write_file(sys_path(PARAMS_EXPORT_FILE), "8700\n");
    working = 1;
  }
  std::string pid_file() const { return env_.pid_file(); }
  std::string proxy() const { return env_.sys("/var/cache/qovd_proxy.ini"); }
  std::string params() const { return env_.sys("/var/cache/qovd_params.ini"); }
  qovtest::daemon_harness env_;
};

TEST_F(Stops, SigtermStopKeepsPidFileAndSettingsExport) {
  int status = qovtest::run_in_child([&] {
    as_started_daemon();
    qovd_restart(0, 0);
    _exit(99);
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(qovtest::file_exists(pid_file()));
  EXPECT_TRUE(qovtest::file_exists(params()));
  EXPECT_FALSE(qovtest::file_exists(proxy()));
}

TEST_F(Stops, StopRequestedByThePagesRemovesPidFileAndSettingsExport) {
  // Each pass needs a new child and a new set-up, since the stop before it has removed the files
  // whose absence is checked.
  for (int exit_status : {0, 1}) {
    int status = qovtest::run_in_child([&] {
      as_started_daemon();
      qovd_restart(2, exit_status);
      _exit(99);
    });
    EXPECT_EQ(status, exit_status);
    EXPECT_FALSE(qovtest::file_exists(pid_file()));
    EXPECT_FALSE(qovtest::file_exists(params()));
    EXPECT_FALSE(qovtest::file_exists(proxy()));
  }
}

TEST_F(Stops, RestartReplacesTheImageUnderTheSamePid) {
  std::string marker = env_.root() + "restarted";
  // The new image: records its pid and arguments. Not yet executable.
  qovtest::write_file(env_.root() + "qovd", "#!/bin/sh\necho \"$$ $#\" > " + marker + "\n");
  // Without the execute bit an exec of this file fails, so the marker can appear only if the
  // restart sets the bit first.
  chmod((env_.root() + "qovd").c_str(), 0644);
  pid_t child = 0;
  int status = qovtest::run_in_child([&] {
    as_started_daemon();
    qovd_restart(3, 0);  // bit 0 set: restart, whatever bit 1 says
    _exit(99);
  });
  // This is the exit status of the script that took over the process, not the second argument of
  // qovd_restart.
  EXPECT_EQ(status, 0);
  std::string ran = qovtest::read_file(marker);
  ASSERT_FALSE(ran.empty()) << "the new image did not run";
  child = static_cast<pid_t>(std::stol(ran));
  // For "4711 0\n" the blank is at 4, so the first four characters of the pid file are compared
  // and its line end is left out.
  EXPECT_EQ(std::to_string(child), qovtest::read_file(pid_file()).substr(0, ran.find(' ')))
      << "the pid of the old image, as in its pid file";
  EXPECT_EQ(ran.substr(ran.find(' ')), " 0\n") << "started without arguments";
  EXPECT_FALSE(qovtest::file_exists(proxy()));
}

TEST_F(Stops, LoopCarriesOutAStopRequest) {
  int status = qovtest::run_in_child([&] {
    as_started_daemon();
    // The request is set before the loop is entered, so main_loop itself has to find it and end
    // the process.
    sw_restart = 2;
    main_loop();
  });
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(qovtest::file_exists(pid_file()));
}

TEST_F(Stops, RestartWithoutAnImageEndsTheDaemon) {
  int status = qovtest::run_in_child([&] {
    as_started_daemon();
    sw_restart = 1;
    main_loop();
  });
  EXPECT_EQ(status, 1);
  EXPECT_FALSE(qovtest::file_exists(pid_file()));
  EXPECT_FALSE(qovtest::file_exists(proxy()));
}

TEST_F(Stops, RecordedSigtermStopsAtTheTopOfTheNextPass) {
  int status = qovtest::run_in_child([&] {
    as_started_daemon();
    install_signal_handlers();
    raise(SIGTERM);
    // raise returns only after the handler has run, so the record can be checked at once.
    if (!signals_pending()) _exit(98);  // the handler only recorded it
    main_loop();
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(qovtest::file_exists(pid_file()));
  EXPECT_TRUE(qovtest::file_exists(params()));
  EXPECT_FALSE(qovtest::file_exists(proxy()));
}

TEST_F(Stops, RecordedSighupEndsWithoutTouchingThePidFile) {
  int status = qovtest::run_in_child([&] {
    as_started_daemon();
    install_signal_handlers();
    raise(SIGHUP);
    main_loop();
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(qovtest::file_exists(pid_file()));
  EXPECT_TRUE(qovtest::file_exists(params()));
  EXPECT_FALSE(qovtest::file_exists(proxy()));
}

TEST_F(Stops, SegmentationFaultWritesABacktraceAndEndsWithOne) {
  std::string log = env_.root() + "qovd.log";
  int status = qovtest::run_in_child([&] {
    as_started_daemon();
    set_param(P_LOGFILE, log, 0);
    install_signal_handlers();
    raise(SIGSEGV);
    // The signal is raised, not caused by a bad access, so a handler that returned would lead here
    // and give 99.
    _exit(99);
  });
  EXPECT_EQ(status, 1);
  EXPECT_FALSE(qovtest::read_file(log).empty()) << "back-trace lines";
  EXPECT_TRUE(qovtest::file_exists(pid_file()));
  EXPECT_FALSE(qovtest::file_exists(proxy()));
}

TEST_F(Stops, SigchldIsCounted) {
  int status = qovtest::run_in_child([&] {
    install_signal_handlers();
    // Reset before the fork, so that only the child started below can raise the count.
    check_child_status_flag = 0;
    pid_t pid = fork();
    if (pid == 0) _exit(0);
    bool counted = qovtest::wait_until([] { return check_child_status_flag > 0; }, 2000);
    _exit(counted ? 0 : 1);
  });
  EXPECT_EQ(status, 0);
}

TEST(ClearFds, ClosesListenersConnectionsAndHandlerSlots) {
  auto pair_end = [] {
    int sv[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
    close(sv[1]);
    return sv[0];
  };
  auto is_open = [](int fd) { return fcntl(fd, F_GETFD) != -1; };
  int h = pair_end(), r = pair_end(), c = pair_end(), t = pair_end();
  httpfd = h;
  rpcfd = r;
  rpc_fds.clear();
  rpc_fds.emplace_back().fd = c;
  // An entry without a descriptor: clear_fds has to get past it and still empty the list.
  rpc_fds.emplace_back().fd = -1;
  tcphd.clear();
  max_handle_index = -1;
  tcp_handler* slot = find_free_tcphandler();
  slot->fd = t;
  slot->data = "tag";
  watch_fd(h);
  clear_fds();
  // The numbers are kept in locals because the globals hold -1 by now.
  for (int fd : {h, r, c, t}) EXPECT_FALSE(is_open(fd)) << fd;
  EXPECT_EQ(httpfd, -1);
  EXPECT_EQ(rpcfd, -1);
  EXPECT_TRUE(rpc_fds.empty());
  EXPECT_EQ(tcphd[0].fd, -1);
  EXPECT_FALSE(tcphd[0].data.has_value());
  EXPECT_FALSE(FD_ISSET(h, &active_fd_set));
  // Later tests in this process share these globals.
  tcphd.clear();
  max_handle_index = -1;
}

}  // namespace
