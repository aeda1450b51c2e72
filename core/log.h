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
// The connection to the system log is opened once per process and kept.
// A message identical to the one before (same text and level) within
// LOG_REPEAT_MS of its first writing is only counted; the count is written
// as the message followed by " (repeated N times)" when another message
// comes, or by flush_repeated_log once the time has passed (the main loop
// calls it every second; with `now`, as at a stop, the count is written at
// once). Messages are cut at LOG_MESSAGE_MAX - 1 bytes.
inline constexpr long long LOG_REPEAT_MS = 10000;
inline constexpr size_t LOG_MESSAGE_MAX = 2048;
void flush_repeated_log(bool now = false);
// Closes this process's system log connection (a child does it before it
// closes its inherited descriptors; the next message opens a new one).
void forget_syslog();
// True when traces reach a log file (LOGFILE set): dumps are formatted only then.
bool log_file_active();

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
// A new empty ring of that size, but only when the size differs from the
// ring's: setting the same size again (every settings save) keeps its records.
void resize_log_buffer(uint32_t size);
int append_log_buffer(const char* fmt, ...) QOV_PRINTF(1, 2);
void dump_log_buffer_ts(int sock, uint32_t n, const char* pattern);
// The last n records of the ring (all for 0) that match the pattern (a log
// filter, core/log_filter.h; none or empty: every record), control
// characters as '.'; none when the filter is refused. Matching stops after
// LOG_FILTER_BUDGET_MS, the newest records matched first; cut (when given)
// then tells so.
inline constexpr long LOG_FILTER_BUDGET_MS = 200;
std::optional<std::vector<std::string>> log_buffer_records(uint32_t n, const char* pattern, bool* cut = nullptr);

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
