// The daemon's HTTP client side: a minimal HTTP/1.1 request for peers such
// as the Alpha2 controllers, and script calls to the controller's script
// engine ("/tclrega.exe").
#pragma once
#include <cstdint>
#include <optional>
#include <string>

// A blocking TCP connection (TCP_NODELAY set), or -1.
int socket_connect(const char* host, uint16_t port);

// Largest reply http_request takes: a peer that sends more is cut off and the
// request fails (a reply is held in memory whole).
constexpr size_t HTTP_ANSWER_LIMIT = 1024 * 1024;

// One GET (body none) or POST; the whole reply from the status line on, the
// body cut to a smaller declared Content-Length; none on failure, with the
// reason in *error when asked for (no connection, no answer, a reply over
// HTTP_ANSWER_LIMIT bytes). Runs under
// alarm(seconds) and must be called in a forked child that leads its own
// process group: a time-out ends the whole group, and the child with exit
// status 1. Only the low 16 bits of verbose are tested.
std::optional<std::string> http_request(const char* host, uint16_t port, const char* path, const char* body,
                                        int verbose, int seconds, std::string* error = nullptr);
void tcpxml_signal_handler(int sig);
// What a time-out (or hang-up, crash, stop) of http_request ends: the daemon's
// query children end their whole process group; the web front end, which
// calls it in its own request process, ends only itself (with status 0).
enum class http_alarm_scope : uint8_t { process_group, own_process };
extern http_alarm_scope http_alarm_ends;

// Posts the script to "/tclrega.exe" (host none: "127.0.0.1") and returns the
// engine's raw reply; none when the port is 0, the host does not resolve or
// the connection fails. Each read waits at most 5 s; after
// SENDSCRIPT_MAX_TIMEOUTS timed-out reads in a row the reply ends with what
// was received.
constexpr int SENDSCRIPT_IO_TIMEOUT_MS = 5000;
constexpr int SENDSCRIPT_MAX_TIMEOUTS = 6;
// A reply is kept up to this size; the rest is read off and dropped.
constexpr size_t SENDSCRIPT_REPLY_LIMIT = size_t(8) << 20;
std::optional<std::string> sendscript(const char* host, uint16_t port, const char* script);
// The whole HTTP request that posts the script (callers that do not wait
// send it themselves).
std::string script_request_text(const char* host, uint16_t port, const char* script);
// The same with other time-outs.
std::optional<std::string> sendscript_timed(const char* host, uint16_t port, const char* script, int io_timeout_ms,
                                            int max_timeouts);
// The same, all of it (connect, send and every read) within total_ms: what
// came by then is the reply; none when the time was up before a connection.
std::optional<std::string> sendscript_within(const char* host, uint16_t port, const char* script, int total_ms);
