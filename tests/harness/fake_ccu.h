// The stand-in controller: the BIN-RPC peers that the daemon talks to.
//
// One FakeCcu runs, in a thread of its own with one poll() loop, four
// loopback listeners: the interface processes "BidCos-Wired", "BidCos-RF"
// and "System", and the logic layer "ReGaHss". Each records every call it
// gets, answers it (init and the device-list calls with an empty string,
// listDevices with the configured device descriptions, event multicalls
// with one empty string per call) and decodes received events into
// (interface id, address, datapoint, value). From the test's thread a
// process can call the daemon: init with its own url and an id, or events
// sent to the url under which the daemon subscribed to it.
//
// The script engine (HTTP POST /tclrega.exe) plugs in with
// set_script_handler(): the loop then also serves script_port().
#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/harness/binrpc_wire.h"

namespace qovtest {

enum class CcuProcess { Wired, Rf, System, Logic };
constexpr CcuProcess all_ccu_processes[] = {CcuProcess::Wired, CcuProcess::Rf, CcuProcess::System, CcuProcess::Logic};

// "BidCos-Wired", "BidCos-RF", "System", "ReGaHss".
const char* process_name(CcuProcess p);

struct RecordedCall {
  CcuProcess process;
  std::string method;
  std::vector<Value> params;
};

struct RecordedEvent {
  CcuProcess process;  // who received it
  Event event;
};

// One entry of the controller's interface list.
struct InterfaceEntry {
  std::string name, url, info;
};

// Writes <sysroot>/usr/local/etc/config/InterfacesList.xml in the
// controller's format with these entries (directories created). True on success.
bool write_interfaces_file(const std::string& sysroot, const std::vector<InterfaceEntry>& entries);

// Host and port of a url "proto://host:port[/path]"; nullopt without a port.
std::optional<std::pair<std::string, uint16_t>> url_host_port(const std::string& url);

class FakeCcu {
 public:
  struct Options {
    uint16_t wired_port = 0;   // 0: a free port
    uint16_t rf_port = 0;
    uint16_t system_port = 0;
    uint16_t logic_port = 0;   // the logic layer's BIN-RPC port (HM-REGA-PORT)
    uint16_t script_port = 0;  // the script engine's port, served only with a handler
    // A busy controller: each BIN-RPC request is answered this long after
    // the one before was (one at a time, across connections).
    int answer_delay_ms = 0;
    // As many servers do: a connection that brought no request for this
    // long is closed (0: never).
    int idle_close_ms = 0;
  };
  // Gets one whole HTTP request (head and body) and returns the whole reply.
  using ScriptHandler = std::function<std::string(const std::string& request)>;

  FakeCcu();
  explicit FakeCcu(Options o);
  ~FakeCcu();
  FakeCcu(const FakeCcu&) = delete;
  FakeCcu& operator=(const FakeCcu&) = delete;

  // Set before start(); called on the loop's thread.
  void set_script_handler(ScriptHandler h) { script_handler_ = std::move(h); }
  void set_on_call(std::function<void(const RecordedCall&)> f) { on_call_ = std::move(f); }
  void set_on_event(std::function<void(const RecordedEvent&)> f) { on_event_ = std::move(f); }

  // Opens the listeners and starts the loop; false when a port cannot be bound.
  bool start();
  void stop();  // idempotent; also done by the destructor

  uint16_t port(CcuProcess p) const;
  std::string url(CcuProcess p) const;  // "xmlrpc_bin://127.0.0.1:<port>"
  uint16_t script_port() const { return script_port_; }

  // The three interface processes as interface-list entries, and the file
  // written with them (plus any extra entries).
  std::vector<InterfaceEntry> interface_entries() const;
  bool write_interfaces_list(const std::string& sysroot, const std::vector<InterfaceEntry>& extra = {}) const;
  // <sysroot>/etc/rega.conf with HttpListenerPort (script port) and XmlRpcServerPort (logic port).
  bool write_rega_conf(const std::string& sysroot) const;

  // Answers. listDevices answers an array of these descriptions (default none).
  void set_device_list(std::vector<Value> descriptions);
  // Replaces the answer to a method, for every process: a value, a fault,
  // raw bytes (may be malformed), or no answer at all (empty bytes).
  void set_answer(const std::string& method, const Value& result);
  void set_fault(const std::string& method, int32_t code, const std::string& text);
  void set_answer_bytes(const std::string& method, Bytes raw);
  void clear_answers();

  // What was received, in order of arrival.
  std::vector<RecordedCall> calls() const;
  std::vector<RecordedCall> calls(CcuProcess p, const std::string& method) const;
  std::vector<RecordedEvent> events() const;
  std::vector<std::string> errors() const;  // undecodable input, with the process name
  void clear_records();
  // Block until the count is reached or timeout_ms passes; true when reached.
  bool wait_calls(CcuProcess p, const std::string& method, size_t count, int timeout_ms = 3000) const;
  bool wait_events(size_t count, int timeout_ms = 3000) const;

  // The daemon's subscription to an interface process: the url and id of
  // the last init it sent there with a non-empty id (nullopt when none, or
  // after an init with an empty id).
  struct Subscription {
    std::string url, id;
  };
  std::optional<Subscription> subscription(CcuProcess p) const;

  // Calls into the daemon, from the caller's thread (blocking, with time-out).
  std::optional<Message> call_daemon(uint16_t daemon_port, const std::string& method,
                                     const std::vector<Value>& params, int timeout_ms = 3000) const;
  // init (url of p, id): the daemon then sends its events to p.
  std::optional<Message> init_daemon(uint16_t daemon_port, CcuProcess p, const std::string& id,
                                     int timeout_ms = 3000) const;
  // Sends events as one event multicall to the daemon's subscribed url, the
  // subscription's id filled in where an event's interface id is empty;
  // true when the daemon answered every inner call.
  bool send_events_to_daemon(CcuProcess p, std::vector<Event> events, int timeout_ms = 3000) const;

 private:
  struct Conn {
    int fd;
    int kind;  // process index 0..3, or 4 for the script engine
    Bytes in;
    long long last_input_ms = 0;
    std::vector<std::pair<long long, Bytes>> delayed;  // answers and when they are due
  };
  // Writes the delayed answers that are due, closes idle connections; the
  // poll time-out until the next of these (-1: none).
  int serve_timers();
  void loop();
  bool rpc_input(Conn& c);   // false: close the connection
  bool http_input(Conn& c);  // false: close the connection
  Bytes handle_message(CcuProcess p, const Bytes& raw);
  Value default_answer(const Message& m) const;  // under mu_

  Options opt_;
  uint16_t ports_[4] = {};
  uint16_t script_port_ = 0;
  int listen_fds_[5] = {-1, -1, -1, -1, -1};
  int wake_[2] = {-1, -1};
  std::thread thread_;
  std::vector<Conn> conns_;  // loop thread only
  long long busy_until_ms_ = 0;

  ScriptHandler script_handler_;
  std::function<void(const RecordedCall&)> on_call_;
  std::function<void(const RecordedEvent&)> on_event_;

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::vector<Value> device_list_;
  std::map<std::string, Bytes> answers_;
  std::vector<RecordedCall> calls_;
  std::vector<RecordedEvent> events_;
  std::vector<std::string> errors_;
  std::optional<Subscription> subs_[4];
};

}  // namespace qovtest
