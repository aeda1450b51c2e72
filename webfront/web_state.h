// The state of one request of the CGI front end qovweb: the request record
// filled from the CGI environment, the daemon's settings as it exported them,
// what the daemon's status file says, and where the answer goes. One process
// serves one request; the records are process-wide.
#pragma once
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "core/config.h"

enum class request_kind : uint8_t { get, post, restricted_post };

// Why the daemon's pages cannot be reached (0 none).
enum : uint8_t { DOWN_NONE = 0, DOWN_NO_PROCESS = 1, DOWN_NO_PROXY_FILE = 2, DOWN_REFUSED = 3 };

struct web_request {
  std::optional<std::string> host;           // HTTP_HOST
  std::optional<std::string> uri;            // REQUEST_URI, undecoded
  std::string method;                        // REQUEST_METHOD
  std::optional<std::string> remote;         // REMOTE_ADDR
  int32_t content_length = 0;                // CONTENT_LENGTH
  std::optional<std::string> authorization;  // HTTP_AUTHORIZATION, passed on unchanged
  std::optional<std::string> origin;         // HTTP_ORIGIN
  std::optional<std::string> referer;        // HTTP_REFERER
  bool https = false;                        // HTTPS "on" or REQUEST_SCHEME "https"
  request_kind kind = request_kind::get;
  std::optional<std::string> sid;  // sanitised query parameter "sid"
  std::string sid_key;             // the sid without '@'
  bool anonymous_ok = false;
  bool full_rights = false;
  bool webcam_only = false;  // admitted for a webcam picture only
  // The query's "m" as read once (refuse_malformed_page_number), none without one: the
  // page for the cross-site check, the rights and the line to the daemon.
  std::optional<int32_t> asked_page;
  int32_t page = -1;      // the page routed; -1 when forwarded unchanged
  int32_t page_override = 0;  // page asked of the daemon instead (16, 51), 0 none
  int32_t lines = 0;      // query parameter "lines"
  std::optional<std::string> filter;  // query parameter "filter"
  std::string path;       // uri up to the first '?'
  // The end of the time this request may wait for the controller, set by
  // its first question (web_controller.h).
  bool controller_wait_started = false;
  std::chrono::steady_clock::time_point controller_deadline{};
};

struct daemon_info {
  int32_t pid = 0;       // 0: no running daemon
  uint8_t down_reason = DOWN_NONE;
  std::string rootdir;   // the add-on's folder with a trailing '/'
  std::string version;
  std::string ccu_version;
  int8_t automount = 0;
};

struct web_state {
  web_request req;
  daemon_info daemon;
  std::string settings[PARAM_COUNT];  // lines of the daemon's export file, by key
  FILE* out = stdout;                 // where the answer is written
  bool answered = false;              // a response has been written
};
extern web_state web;

// Back to a fresh request (the tests and fuzz targets serve many in one process).
void reset_web_state();

// A setting as text, and as a decimal number (0 when it is none).
const std::string& setting(int key);
long setting_num(int key);

// The fixed texts of warnings.
inline constexpr const char* ACCESS_DENIED = "access denied";
