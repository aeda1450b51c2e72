/*
 * Drives http_request against a fake peer on the local machine and checks the bytes sent, the
 * reply handed back and the state left after a failure. Requests that reach a peer run in a forked
 * child, because a time-out ends the calling process instead of returning. The child sends its
 * result back through a pipe, and the parent compares that text and the exit status. Calls
 * expected to fail early are mostly made directly in the test process.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>

#include "core/http_client.h"
#include "tests/harness/fake_script_engine.h"

namespace {

// The initial -1 does not count as a normal exit, so a run whose pipe could not be made fails the
// status checks.
struct ChildRun {
  int status = -1;      // wait status of the child
  std::string output;   // what it wrote to the pipe
};

// Runs fn in a forked child that leads its own process group, as the daemon's
// callers of http_request do, and returns the child's output and status.
ChildRun in_child(const std::function<std::string()>& fn) {
  int p[2];
  ChildRun run;
  if (pipe(p) != 0) return run;
  pid_t pid = fork();
  if (pid == 0) {
    close(p[0]);
    signal(SIGCHLD, SIG_DFL);
    // With a group of its own, a signal the child sends to its process group cannot hit the test
    // runner.
    setpgid(0, 0);
    std::string out = fn();
    // write may take fewer bytes than offered, so the loop goes on from the first unsent byte.
    for (size_t done = 0; done < out.size();) {
      ssize_t w = write(p[1], out.data() + done, out.size() - done);
      if (w <= 0) break;
      done += static_cast<size_t>(w);
    }
    // _exit skips the exit handlers and the flushing of stdio buffers copied from the parent,
    // which could otherwise print test output twice.
    _exit(0);
  }
  // The parent must close its write end, or the read loop below would never see the end of the
  // pipe. Reading comes before waitpid because a child with more output than the pipe holds would
  // block until somebody reads.
  close(p[1]);
  char buf[4096];
  ssize_t n;
  while ((n = read(p[0], buf, sizeof buf)) > 0) run.output.append(buf, static_cast<size_t>(n));
  close(p[0]);
  waitpid(pid, &run.status, 0);
  return run;
}

// The reply as the child saw it: "none" or "=" and the text.
std::string request_in_child(uint16_t port, const char* path, const char* body, int seconds = 5) {
  ChildRun run = in_child([&] {
    auto r = http_request("127.0.0.1", port, path, body, 0, seconds);
    return r ? "=" + *r : std::string("none");
  });
  // A request that timed out exits with 1, so it is caught here and not mistaken for an empty
  // reply.
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
  return run.output;
}

TEST(HttpRequest, RequestLinesAsSent) {
  FakeScriptEngine peer;
  peer.set_reply("HTTP/1.1 200 OK\r\n\r\n<ok/>");
  EXPECT_EQ(request_in_child(peer.port(), "/data/static.xml", nullptr), "=HTTP/1.1 200 OK\r\n\r\n<ok/>");
  // The body pointer picks the method: nullptr sends a GET, while an empty string sends a POST
  // without Content-Type and Content-Length.
  EXPECT_EQ(request_in_child(peer.port(), "/empty", ""), "=HTTP/1.1 200 OK\r\n\r\n<ok/>");
  EXPECT_EQ(request_in_child(peer.port(), "/data/changes.xml", "<a>1</a>"), "=HTTP/1.1 200 OK\r\n\r\n<ok/>");
  std::string big(5000, 'x');
  request_in_child(peer.port(), "/big", big.c_str());

  auto got = peer.requests();
  ASSERT_EQ(got.size(), 4u);
  const std::string host = "Host: 127.0.0.1:" + std::to_string(peer.port()) + "\r\nConnection: close\r\n";
  EXPECT_EQ(got[0], "GET /data/static.xml HTTP/1.1\r\n" + host + "\r\n");
  EXPECT_EQ(got[1], "POST /empty HTTP/1.1\r\n" + host + "\r\n");
  EXPECT_EQ(got[2], "POST /data/changes.xml HTTP/1.1\r\n" + host +
                        "Content-Type: text/xml\r\nContent-Length: 8\r\n\r\n<a>1</a>");
  EXPECT_EQ(got[3], "POST /big HTTP/1.1\r\n" + host + "Content-Type: text/xml\r\nContent-Length: 5000\r\n\r\n" + big);
}

// A null want means the reply must come back unchanged. A length of 5 cuts the 8 body bytes to
// "12345", with CRLF or bare LF line ends. A length of 0, or one beyond the body such as 99, cuts
// nothing. The header counts only in this exact spelling, with the space after the colon, and only
// when an empty line ends the headers.
TEST(HttpRequest, BodyCutToDeclaredLength) {
  struct Case {
    const char* reply;
    const char* want;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n12345678", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n12345"},
      {"HTTP/1.1 200 OK\nContent-Length: 5\n\n12345678", "HTTP/1.1 200 OK\nContent-Length: 5\n\n12345"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n12345678", nullptr},
      {"HTTP/1.1 200 OK\r\nX: y\r\n\r\n12345678", nullptr},
      {"HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\n12345678", nullptr},
      {"HTTP/1.1 200 OK\r\nContent-Length: 99\r\n\r\n12345678", nullptr},
      {"HTTP/1.1 200 OK\r\ncontent-length: 5\r\n\r\n12345678", nullptr},
      {"HTTP/1.1 200 OK\r\nContent-Length:5\r\n\r\n12345678", nullptr},
      {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n12345678", nullptr},  // no empty line
      {"Content-Length: 2\r\n\r\n12345678", nullptr},                  // the status line is not read
  };
  for (const auto& c : cases) {
    FakeScriptEngine peer;
    peer.set_reply(c.reply);
    EXPECT_EQ(request_in_child(peer.port(), "/x", nullptr), std::string("=") + (c.want ? c.want : c.reply))
        << c.reply;
  }
}

TEST(HttpRequest, NoConnectionForBadArguments) {
  FakeScriptEngine peer;
  EXPECT_FALSE(http_request("127.0.0.1", 0, "/x", nullptr, 0, 1));
  EXPECT_FALSE(http_request("127.0.0.1", peer.port(), nullptr, nullptr, 0, 1));
  EXPECT_FALSE(http_request("127.0.0.1", peer.port(), "", nullptr, 0, 1));
  EXPECT_FALSE(http_request(nullptr, peer.port(), "/x", nullptr, 0, 1));
  // The peer is live and its port valid in three of the calls, so an empty list shows that the
  // arguments were refused before anything was sent.
  EXPECT_TRUE(peer.requests().empty());
}

TEST(HttpRequest, FailureRestoresSignalsAndAlarm) {
  // The peer picks a port and gives it up at the end of the block, which leaves a port number with
  // no listener.
  uint16_t closed;
  {
    FakeScriptEngine gone;
    closed = gone.port();
  }
  ChildRun run = in_child([&] {
    // Ignoring both signals differs from the default action, so a request that merely reset them
    // to the default would be reported as "changed".
    signal(SIGHUP, SIG_IGN);
    signal(SIGALRM, SIG_IGN);
    auto r = http_request("127.0.0.1", closed, "/x", nullptr, 1, 5);
    struct sigaction hup, alrm;
    sigaction(SIGHUP, nullptr, &hup);
    sigaction(SIGALRM, nullptr, &alrm);
    // alarm(0) returns the seconds left on a pending alarm, so 0 shows that the request left none
    // running.
    bool restored = hup.sa_handler == SIG_IGN && alrm.sa_handler == SIG_IGN && alarm(0) == 0;
    return std::string(r ? "reply" : "none") + (restored ? " restored" : " changed");
  });
  EXPECT_EQ(run.output, "none restored");
  EXPECT_FALSE(http_request("bad_host!", 80, "/x", nullptr, 0, 1));
}

TEST(HttpRequest, TimeOutEndsTheChildWithFailure) {
  FakeScriptEngine peer;
  peer.set_reply("HTTP/1.1 200 OK\r\n\r\npart", false);  // never closes
  auto t0 = std::chrono::steady_clock::now();
  ChildRun run = in_child([&] {
    http_request("127.0.0.1", peer.port(), "/slow", nullptr, 0, 1);
    return std::string("returned");
  });
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_EQ(run.output, "");  // the request never returned to its caller
  ASSERT_TRUE(WIFEXITED(run.status)) << run.status;
  EXPECT_EQ(WEXITSTATUS(run.status), 1);
  // The time-out is 1 s. The lower bound allows some timer slack, and the upper one tells a
  // time-out from a hang.
  EXPECT_GE(took, 0.9);
  EXPECT_LT(took, 4);
}

}  // namespace
