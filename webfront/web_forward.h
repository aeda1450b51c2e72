// Forwarding a request to the daemon's page server and relaying its answer
// with the session id put in for "<!SID!>"; the page served while the daemon
// is down (a countdown that reloads itself, or maintenance.html).
#pragma once
#include <cstddef>
#include <optional>
#include <string>

// The request buffer: at most 10,239 bytes of data and a NUL.
inline constexpr size_t RELAY_BUFFER_DATA = 10239;
// Limit of every wait on the daemon's socket (connect, send, receive) and on
// the request body.
inline constexpr int FORWARD_TIMEOUT_MS = 30000;
extern int forward_timeout_ms;

// Writes the n bytes of buf with every "<!SID!>" replaced by the sid (removed
// without one), except a trailing part of a marker (at most 6 bytes), which it
// moves to the front of buf to be completed by the next read; returns how many.
size_t relay_with_sid(const std::optional<std::string>& sid, char* buf, size_t n);
// Relays everything read from fd through relay_with_sid, the carried bytes at
// the end written unchanged.
void relay_descriptor(int fd, const std::optional<std::string>& sid);

enum class forward_result { done, down, no_answer };
// The request to the daemon; down: the daemon does not run or refused (the
// daemon-down page is to follow, web.daemon says why).
forward_result forward_request();
// The target forwarded: the path, the caller's well-formed pairs except
// every "m" and "r", then the page ("m", the one asked instead for a
// restricted caller) and the caller's address ("r").
std::string forward_target();
// The request head forward_request sends; none when it would not fit the
// request buffer.
std::optional<std::string> forward_head();

void serve_daemon_down_page();
