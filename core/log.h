// Logging: system log (copied into the log file), the debug log file, the
// telegram ring of the terminal page and raw dumps of RPC buffers.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>
#include <memory>
#include <string>

#define QOV_PRINTF(f, a) __attribute__((format(printf, f, a)))

// Syslog with ident `syslog_ident`, LOG_PID, LOG_DAEMON; the text is copied
// into the log file after "syslog: ".
// "qovd"; the web front end logs as "qovd-adm" (it has no log file, so its
// copies go nowhere).
extern const char* syslog_ident;
void write_syslog(int level, const char* fmt, ...) QOV_PRINTF(2, 3);
void write_syslog_only(int level, const char* fmt, ...) QOV_PRINTF(2, 3);

// While the configuration is read LOGFILE is not known yet: between
// hold_early_log_lines() and write_early_log_lines() the copies of system-log
// lines that find no LOGFILE are kept (at most EARLY_LOG_LINES_MAX) and then
// written into LOGFILE, in their order and before anything else it gets, or
// dropped when there is none.
constexpr size_t EARLY_LOG_LINES_MAX = 200;
void hold_early_log_lines();
void write_early_log_lines();

// One trace text into LOGFILE; callers test LOGLEVEL themselves.
void ddprintf(const char* fmt, ...) QOV_PRINTF(1, 2);
void vddprintf(const char* fmt, va_list ap);

// Telegram ring buffer.
void init_log_buffer(uint32_t size);
int append_log_buffer(const char* fmt, ...) QOV_PRINTF(1, 2);
void dump_log_buffer_ts(int sock, uint32_t n, const char* pattern);
// The last n records of the ring (all for 0) that match the pattern (a
// case-insensitive regular expression; none or empty: every record), control
// characters as '.'; none when the pattern is not a valid expression.
std::optional<std::vector<std::string>> log_buffer_records(uint32_t n, const char* pattern);

// Raw dump of an RPC buffer into /tmp/binrpc; hex dump into the log file.
// Both show the string values of PASS, APIKEY and P_APIKEY as asterisks.
void write_buffer2file(char direction, int number, const unsigned char* bytes, int length);
void dump_data(const unsigned char* bytes, int length);

// ---- State and helpers of the log-file writer ----

// 0 while the log-file writer runs: texts produced inside it (its own
// failures, the start of the move child) reach the system log only.
extern uint8_t log_ready;
// 1 when the last text written to the log file ended a line.
extern uint8_t log_line_start;

// The log-file writer behind ddprintf, vddprintf and the copy of write_syslog.
void log_write_core(const char* fmt, va_list ap);
// Moves LOGFILE aside when it grew past LOGSIZE (called by the writer after a
// text that ended a line).
void log_rotate_check(const char* logfile);
// Opens a file for appending (mode 0666 less umask, close-on-exec). In a
// world-writable folder such as /tmp a symbolic link is not followed.
int open_log_append(const char* path);

// ---- Telegram ring ----

// Records are NUL-terminated texts of at most 199 characters, written back to
// back with wrap-around from log_buffer_rd (oldest) to log_buffer_wr.
struct telegram_ring {
  std::unique_ptr<char[]> log_buffer;
  uint32_t log_buffer_size = 0;
  uint32_t log_buffer_rd = 0;
  uint32_t log_buffer_wr = 0;
};
extern telegram_ring log_ring;
// Largest ring init_log_buffer allocates; larger sizes are cut to it.
constexpr uint32_t LOG_RING_MAX = 16u * 1024u * 1024u;

// A copy of a BIN-RPC message with the string values that follow the names
// PASS, APIKEY and P_APIKEY (struct keys or string parameters) overwritten by
// asterisks; lengths and layout stay as they are.
std::vector<unsigned char> mask_secret_values(const unsigned char* bytes, size_t length);
// A secret text that may appear inside other values (a camera password in an
// image URL); the newest 32 are kept.
void note_secret_text(const std::string& text);
// Every noted secret text replaced by as many asterisks, layout kept.
void mask_secret_texts(char* bytes, size_t length);
std::string mask_secret_texts(std::string text);
