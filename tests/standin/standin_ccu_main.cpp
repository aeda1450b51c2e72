// qovd-standin-ccu: a stand-in controller for trying the daemon by hand.
//
// Starts the interface processes BidCos-Wired, BidCos-RF and System, the
// logic layer's BIN-RPC port and a script engine on loopback, writes
// the interface list and rega.conf under $QOVD_SYSROOT so that a daemon
// started with the same system root finds them, registers the logic layer
// with the daemon's RPC port (retrying until the daemon answers) and prints
// every call and event it receives, one line each, until Ctrl-C, when it
// unregisters again. Like the controller it keeps the devices the daemon
// announces (newDevices) until they are deleted (deleteDevices), with the
// names the daemon gives them, across runs in a file of the system root, and
// its script engine answers the pages' device queries with them.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <string>

#include "tests/harness/fake_ccu.h"
#include "tests/standin/standin_devices.h"

using namespace qovtest;

static std::mutex out_mu;

static void print_line(const std::string& line) {
  std::lock_guard<std::mutex> l(out_mu);
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

static void usage() {
  std::fprintf(stderr,
               "usage: qovd-standin-ccu [-p daemon-rpc-port] [-w wired-port] [-f rf-port] [-s system-port]\n"
               "                        [-l logic-port] [-S script-port, 0 = none] [-i logic-layer-id]\n"
               "defaults: -p 8701 -w 2000 -f 2001 -s 2002 -l 1999 -S 8181 -i standin\n"
               "-w, -f, -s, -l 0: any free port (the ports taken are printed).\n"
               "QOVD_SYSROOT must name the daemon's system root.\n");
}

static bool port_arg(const char* text, uint16_t& port) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (!*text || *end || v < 0 || v > 65535) return false;
  port = static_cast<uint16_t>(v);
  return true;
}

int main(int argc, char** argv) {
  uint16_t daemon_port = 8701;
  uint16_t script_port = 8181;
  std::string id = "standin";
  FakeCcu::Options o;
  o.wired_port = 2000;
  o.rf_port = 2001;
  o.system_port = 2002;
  o.logic_port = 1999;
  for (int c; (c = getopt(argc, argv, "p:w:f:s:l:S:i:h")) != -1;) {
    bool ok = true;
    switch (c) {
      case 'p': ok = port_arg(optarg, daemon_port); break;
      case 'w': ok = port_arg(optarg, o.wired_port); break;
      case 'f': ok = port_arg(optarg, o.rf_port); break;
      case 's': ok = port_arg(optarg, o.system_port); break;
      case 'l': ok = port_arg(optarg, o.logic_port); break;
      case 'S': ok = port_arg(optarg, script_port); break;
      case 'i': id = optarg; break;
      default: ok = false;
    }
    if (!ok) {
      usage();
      return 2;
    }
  }
  const char* sysroot = std::getenv("QOVD_SYSROOT");
  if (!sysroot || !*sysroot) {
    usage();
    return 2;
  }
  o.script_port = script_port;

  // Signals are taken by sigtimedwait below; the loop thread inherits the mask.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  FakeCcu ccu(o);
  standin::device_book book(standin::device_file(sysroot));
  auto print_devices = [&book] {
    std::string known = "devices:";
    for (const auto& [address, d] : book.devices()) known += " " + address + "(" + d.type + ")";
    print_line(known);
  };
  if (!book.devices().empty()) print_devices();  // kept from an earlier run
  if (script_port)
    ccu.set_script_handler([&book](const std::string& request) {
      print_line("script " + std::to_string(request.size()) + " bytes");
      return book.script_reply(request);
    });
  ccu.set_on_call([&book, &print_devices](const RecordedCall& c) {
    if (c.method == "system.multicall" || c.method == "event") return;  // shown as events
    std::ostringstream line;
    line << "call " << process_name(c.process) << " " << c.method << "(";
    for (size_t n = 0; n < c.params.size(); n++) line << (n ? ", " : "") << c.params[n];
    print_line(line.str() + ")");
    if (c.process == CcuProcess::Logic && book.take_call(c.method, c.params)) print_devices();
  });
  ccu.set_on_event([](const RecordedEvent& e) {
    std::ostringstream line;
    line << "event " << process_name(e.process) << " " << e.event.interface_id << " " << e.event.address << " "
         << e.event.datapoint << " " << e.event.value;
    print_line(line.str());
  });
  if (!ccu.start()) {
    std::fprintf(stderr, "qovd-standin-ccu: cannot listen on the given ports\n");
    return 1;
  }
  if (!ccu.write_interfaces_list(sysroot) || !ccu.write_rega_conf(sysroot)) {
    std::fprintf(stderr, "qovd-standin-ccu: cannot write the interface list or rega.conf under %s\n", sysroot);
    return 1;
  }
  for (CcuProcess p : all_ccu_processes) print_line(std::string("listening ") + process_name(p) + " " + ccu.url(p));
  if (script_port) print_line("listening script engine port " + std::to_string(ccu.script_port()));

  bool registered = false;
  timespec second{1, 0};
  for (;;) {
    if (!registered) {
      auto answer = ccu.init_daemon(daemon_port, CcuProcess::Logic, id, 1000);
      if (answer && !answer->is_fault()) {
        registered = true;
        print_line("registered " + ccu.url(CcuProcess::Logic) + " as '" + id + "' with the daemon on port " +
                   std::to_string(daemon_port));
      }
    }
    int sig = sigtimedwait(&stop_signals, nullptr, &second);
    if (sig == SIGINT || sig == SIGTERM) break;
  }
  // Leave the daemon's receiver list as it was before.
  if (registered && ccu.init_daemon(daemon_port, CcuProcess::Logic, "", 500)) print_line("unregistered");
  ccu.stop();
  return 0;
}
