// The running daemon for the page tests: a fresh root with the add-on's
// text block file and a base device list, the stand-in controller with a
// script engine that answers the daemon's scripts, and a small HTTP client
// that reads a page's whole answer.
#pragma once
#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "tests/harness/daemon_harness.h"
#include "tests/harness/fake_ccu.h"
#include "tests/harness/fake_script_engine.h"
#include "tests/harness/fake_sysfs.h"
#include "tests/harness/pty_stick.h"
#include "tests/harness/raw_rpc_client.h"

namespace pages_test {

// The whole answer (until the daemon closes) to the raw request, or what
// came before the time ran out.
std::string exchange(uint16_t port, const std::string& request, int timeout_ms = 8000,
                     const char* local = nullptr);
std::string get_request(const std::string& target);
std::string post_request(const std::string& target, const std::string& body);
// The part after the head.
std::string body_of(const std::string& answer);
// Form encoding of a text ('+' for blanks, %XX for the rest).
std::string form_encode(const std::string& text);


// A CUL stick on a pseudo-terminal, plugged into the stand-in USB tree of
// the harness's system root as ttyACM0, answering its start-up.
struct cul_on_pty {
  qovtest::pty_stick stick;
  qovtest::fake_sysfs sysfs;
  explicit cul_on_pty(const qovtest::daemon_harness& env) : sysfs(env.sysroot()) {
    if (!stick.ok()) return;
    stick.answer_like_cul("V 1.67 CUL868", "CUL868 hw 3", "2A3B");
    stick.link_as(env.sys("/dev/ttyACM0"));
    stick.start();
    sysfs.plug(qovtest::cul_stick_device(stick.dev_numbers()));
  }
};

class PagesDaemon : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes qovd.ini (log file, controller, extra lines) and starts the daemon.
  void start(const std::vector<std::string>& ini = {}, const std::vector<std::string>& store = {});
  // The controller registers with the daemon and the daemon with it: page
  // 51 lists the controller's devices from then on.
  void connect_controller();

  std::string get(const std::string& target, int timeout_ms = 8000) {
    return exchange(env_.http_port(), get_request(target), timeout_ms);
  }
  std::string post(const std::string& target, const std::string& body) {
    return exchange(env_.http_port(), post_request(target, body));
  }
  std::string log() const { return qovtest::read_file(env_.root() + "qovd.log"); }
  bool logged(const std::string& text, int timeout_ms = 3000) const {
    return qovtest::wait_until([&] { return log().find(text) != std::string::npos; }, timeout_ms);
  }

  // The records the stand-in's script engine answers to the device list
  // script (block 21), each without its CR LF.
  void set_ccu_records(std::vector<std::string> records);
  // Milliseconds the engine waits before it answers the device list script.
  void set_ccu_delay(int ms);
  std::vector<std::string> ccu_scripts();

  qovtest::daemon_harness env_;
  qovtest::FakeCcu ccu_;
  pid_t pid_ = 0;

 private:
  std::string script_answer(const std::string& request);
  std::mutex mu_;
  std::vector<std::string> records_;
  std::vector<std::string> scripts_;
  int delay_ms_ = 0;
};

// The base device list every page test uses.

inline const char* const DEVICELIST =
    "HM-RC-19 rc19.png Fernbedienung 19 Tasten\n"
    "HM-LC-Sw1-Pl sw1.png Schaltaktor <Zwischenstecker>\n"
    "HM-OU-LED16 led16.png Statusanzeige 16 LEDs\n"
    "HM-RC-P1 p1.png Taster 1-fach\n"
    "HM-WS550STH-I th.png Temperatur/Feuchte\n"
    "HM-CC-TC tc.png Thermostat\n"
    "HM-ES-PMSw1-Pl pm.png Leistungsmesser\n";

inline std::string exchange(uint16_t port, const std::string& request, int timeout_ms, const char* local) {
  const int fd = local ? qovtest::connect_tcp_from(local, port) : qovtest::connect_tcp(port);
  if (fd < 0) return "<no connection>";
  qovtest::write_all(fd, request);
  std::string data;
  qovtest::read_until_closed(fd, timeout_ms, &data);
  close(fd);
  return data;
}

inline std::string get_request(const std::string& target) {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:8181\r\nConnection: close\r\n\r\n";
}

inline std::string post_request(const std::string& target, const std::string& body) {
  return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1:8181\r\nContent-Type: application/x-www-form-urlencoded\r\n" +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

inline std::string body_of(const std::string& answer) {
  const size_t at = answer.find("\r\n\r\n");
  return at == std::string::npos ? std::string() : answer.substr(at + 4);
}

inline std::string form_encode(const std::string& text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

inline void PagesDaemon::SetUp() {
  ccu_.set_script_handler([this](const std::string& request) { return script_answer(request); });
  ASSERT_TRUE(ccu_.start());
  ASSERT_TRUE(ccu_.write_interfaces_list(env_.sysroot()));
  std::filesystem::copy_file(std::string(QOVD_SOURCE_DIR) + "/data/qovd.inc", env_.root() + "qovd.inc");
  qovtest::write_file(env_.root() + "devicelist.inc", DEVICELIST);
  qovtest::make_dirs(env_.sys("/tmp"));
  qovtest::make_dirs(env_.sys("/var/cache"));
}

inline void PagesDaemon::TearDown() { env_.stop_all(); }

inline void PagesDaemon::start(const std::vector<std::string>& ini, const std::vector<std::string>& store) {
  std::vector<std::string> lines = {"LOGFILE=" + env_.root() + "qovd.log", "LOGLEVEL=2", "HM-HOST=127.0.0.1",
                                    "HM-REGA-PORT=" + std::to_string(ccu_.port(qovtest::CcuProcess::Logic)),
                                    "HM-SCRIPT-PORT=" + std::to_string(ccu_.script_port())};
  lines.insert(lines.end(), ini.begin(), ini.end());
  env_.write_ini(lines);
  if (!store.empty()) {
    std::string text = "0 0\n2.13.1 0\n";
    for (const std::string& l : store) text += l + "\n";
    qovtest::write_file(env_.root() + "qovd.ps", text + "EOF\n");
  }
  pid_ = env_.start();
  ASSERT_GT(pid_, 0);
  ASSERT_TRUE(qovtest::wait_until(
      [&] {
        const int fd = qovtest::connect_tcp(env_.http_port(), 200);
        if (fd < 0) return false;
        close(fd);
        return true;
      },
      10000))
      << "page port never came up";
  ASSERT_TRUE(qovtest::wait_until(
      [&] {
        qovtest::RawRpcClient probe;
        return probe.connect(env_.rpc_port(), 200);
      },
      10000))
      << "RPC port never came up";
}

inline void PagesDaemon::connect_controller() {
  ASSERT_TRUE(ccu_.init_daemon(env_.rpc_port(), qovtest::CcuProcess::Logic, "logic-id"));
  // Registered once the daemon subscribed to the interface processes.
  ASSERT_TRUE(ccu_.wait_calls(qovtest::CcuProcess::Wired, "init", 1, 8000));
}

inline void PagesDaemon::set_ccu_records(std::vector<std::string> records) {
  std::lock_guard<std::mutex> lock(mu_);
  records_ = std::move(records);
}

inline void PagesDaemon::set_ccu_delay(int ms) {
  std::lock_guard<std::mutex> lock(mu_);
  delay_ms_ = ms;
}

inline std::vector<std::string> PagesDaemon::ccu_scripts() {
  std::lock_guard<std::mutex> lock(mu_);
  return scripts_;
}

inline std::string PagesDaemon::script_answer(const std::string& request) {
  std::string output;
  int delay = 0;
  {
    std::lock_guard<std::mutex> lock(mu_);
    scripts_.push_back(request);
    if (request.find("ReadyConfig") != std::string::npos) {
      for (const std::string& r : records_) output += r + "\r\n";
      delay = delay_ms_;
    } else if (request.find("system.Latitude") != std::string::npos) {
      output = "48.137000:11.575000";
    }
  }
  if (delay) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  return FakeScriptEngine::http_reply(FakeScriptEngine::answer_body(output));
}

}  // namespace pages_test
