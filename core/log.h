// Logging: system log (copied into the log file), the debug log file, the
// telegram ring of the terminal page and raw dumps of RPC buffers.
#pragma once
#include <cstdarg>
#include <cstdint>

#define QOV_PRINTF(f, a) __attribute__((format(printf, f, a)))

// Syslog with ident "qovd", LOG_PID, LOG_DAEMON; the text is copied into the
// log file after "syslog: ".
void write_syslog(int level, const char* fmt, ...) QOV_PRINTF(2, 3);
void write_syslog_only(int level, const char* fmt, ...) QOV_PRINTF(2, 3);

// One trace text into LOGFILE; callers test LOGLEVEL themselves.
void ddprintf(const char* fmt, ...) QOV_PRINTF(1, 2);
void vddprintf(const char* fmt, va_list ap);

// Telegram ring buffer.
void init_log_buffer(uint32_t size);
int append_log_buffer(const char* fmt, ...) QOV_PRINTF(1, 2);
void dump_log_buffer_ts(int sock, uint32_t n, const char* pattern);

// Raw dump of an RPC buffer into /tmp/binrpc; hex dump into the log file.
void write_buffer2file(char direction, int number, const unsigned char* bytes, int length);
void dump_data(const unsigned char* bytes, int length);
