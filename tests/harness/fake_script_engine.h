// A stand-in for the controller's script engine on a loopback port.
//
// It reads one HTTP request per connection (head and Content-Length body),
// records it, and answers like the engine: the text the script wrote, then
// the listing of the script's variables "<xml><name>value</name>...</xml>",
// then closes. Understood statements, separated by ';': Write(x),
// WriteLine(x), "[var] name = x", where x is a double-quoted text, a number
// or a variable. Other statements are skipped.
//
// Instead of the engine it can send a fixed raw reply (closing afterwards or
// keeping the connection open), or stay silent after reading the request.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class FakeScriptEngine {
 public:
  FakeScriptEngine();
  ~FakeScriptEngine();
  FakeScriptEngine(const FakeScriptEngine&) = delete;
  FakeScriptEngine& operator=(const FakeScriptEngine&) = delete;

  uint16_t port() const { return port_; }
  // Answer every request with these bytes; keep the connection open when
  // close_after is false (a peer that stalls).
  void set_reply(std::string raw, bool close_after = true);
  // Wait this long after reading a request before answering (an engine that
  // answers late).
  void set_delay_ms(int ms) { delay_ms_ = ms; }
  // Read the request and never answer.
  void set_silent() { set_reply("", false); }
  // Answer every request as the engine does for a script that wrote output:
  // the output, then the variable listing (with <id>DONE</id> when done).
  void set_answer(const std::string& output, bool done = true) { set_reply(http_reply(answer_body(output, done))); }
  // The raw requests received so far.
  std::vector<std::string> requests();
  // The scripts (request bodies) received so far.
  std::vector<std::string> scripts();
  // Forgets the requests received so far (a long run keeps none).
  void clear_requests();

  // The engine's answer body: output, then "<xml>", the variables, "</xml>".
  static std::string answer_body(const std::string& output, bool done = true);
  // The whole HTTP reply around an answer body.
  static std::string http_reply(const std::string& body);

  // The engine's answer body for a script (output followed by the listing).
  static std::string run_script(const std::string& script);

 private:
  void serve();
  void handle(int fd);

  int listen_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  uint16_t port_ = 0;
  std::mutex mu_;
  bool canned_ = false;
  bool close_after_ = true;
  std::string reply_;
  std::vector<std::string> requests_;
  std::vector<int> held_;  // connections kept open
  std::atomic<int> delay_ms_{0};
  std::thread thread_;
};
