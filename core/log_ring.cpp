// The telegram ring: time-stamped records of the texts sent to and received
// from sticks and gateways, shown by the terminal page.
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/log.h"
#include "core/log_filter.h"

telegram_ring log_ring;

void init_log_buffer(uint32_t size) {
  log_ring.log_buffer.reset();
  log_ring.log_buffer_size = 0;
  log_ring.log_buffer_rd = log_ring.log_buffer_wr = 0;
  if (size == 0) return;
  if (size > LOG_RING_MAX) {
    write_syslog(4, "RCVLOGSIZE %u limited to %u", size, LOG_RING_MAX);
    size = LOG_RING_MAX;
  }
  log_ring.log_buffer.reset(new (std::nothrow) char[size]());
  if (!log_ring.log_buffer) {
    write_syslog(3, "init_log_buffer - malloc(%u) failed!", size);
    return;
  }
  log_ring.log_buffer_size = size;
}

void resize_log_buffer(uint32_t size) {
  const uint32_t wanted = size > LOG_RING_MAX ? LOG_RING_MAX : size;
  if (wanted == log_ring.log_buffer_size && (wanted == 0 || log_ring.log_buffer)) return;
  init_log_buffer(size);
}

int append_log_buffer(const char* fmt, ...) {
  telegram_ring& r = log_ring;
  if (!r.log_buffer || r.log_buffer_size == 0 || !fmt) return 0;
  const uint32_t size = r.log_buffer_size;
  // A record never takes more than a third of the ring, so the older part
  // always holds a record end to restart from after an overflow.
  size_t max_bytes = std::min<size_t>(200, size / 3);
  if (max_bytes < 2) return 0;

  char rec[200];
  timeval tv;
  gettimeofday(&tv, nullptr);
  tm lt;
  localtime_r(&tv.tv_sec, &lt);
  size_t len = std::strftime(rec, sizeof rec, "%X", &lt);
  if (par_num(P_INTERNAL) != 0)
    len += static_cast<size_t>(
        std::snprintf(rec + len, sizeof rec - len, ".%02ld ", static_cast<long>(tv.tv_usec / 10000)));
  else
    rec[len++] = ' ';
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(rec + len, sizeof rec - len, fmt, ap);
  va_end(ap);
  if (n < 0) n = 0;
  len += static_cast<size_t>(n);
  if (len >= 199) {
    std::memcpy(rec + 195, "...", 4);
    len = 198;
  }
  rec[len] = 0;
  if (len + 1 > max_bytes) {
    len = max_bytes - 1;
    rec[len] = 0;
  }
  const uint32_t bytes = static_cast<uint32_t>(len + 1);

  long free_space = static_cast<long>(r.log_buffer_rd) - static_cast<long>(r.log_buffer_wr);
  if (free_space <= 0) free_space += size;
  char* buf = r.log_buffer.get();
  for (uint32_t i = 0; i < bytes; i++) {
    buf[r.log_buffer_wr] = rec[i];
    if (++r.log_buffer_wr >= size) r.log_buffer_wr = 0;
  }
  if (free_space <= static_cast<long>(bytes)) {
    // Old records were overwritten: the oldest kept is the one after the
    // first record end behind the new record.
    uint32_t p = r.log_buffer_wr;
    for (uint32_t k = 0; k < size; k++) {
      if (++p >= size) p = 0;
      if (buf[p] == 0) {
        r.log_buffer_rd = p + 1 >= size ? 0 : p + 1;
        break;
      }
    }
  }
  return static_cast<int>(bytes);
}

std::optional<std::vector<std::string>> log_buffer_records(uint32_t n, const char* pattern, bool* cut) {
  std::vector<std::string> out;
  if (cut) *cut = false;
  const log_filter filter(pattern);
  if (filter.refusal()) return std::nullopt;
  const telegram_ring& r = log_ring;
  if (!r.log_buffer || r.log_buffer_size == 0) return out;
  std::vector<std::string> records;
  std::string current;
  for (uint32_t p = r.log_buffer_rd; p != r.log_buffer_wr;) {
    char c = r.log_buffer[p];
    if (c == 0) {
      records.push_back(std::move(current));
      current.clear();
    } else {
      current += static_cast<unsigned char>(c) < 32 ? '.' : c;
    }
    if (++p >= r.log_buffer_size) p = 0;
  }
  const size_t first = (n > 0 && records.size() > n) ? records.size() - n : 0;
  // Newest first, so that a filter that runs out of time has shown the
  // latest records; the time is looked at between records.
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (size_t i = records.size(); i-- > first;) {
    if (records[i].empty()) continue;
    if (filter.active()) {
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      if ((now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000 >= LOG_FILTER_BUDGET_MS) {
        if (cut) *cut = true;
        break;
      }
      if (!filter.passes((records[i] + "\n").c_str())) continue;
    }
    out.push_back(std::move(records[i]));
  }
  std::reverse(out.begin(), out.end());
  return out;
}

void dump_log_buffer_ts(int sock, uint32_t n, const char* pattern) {
  std::optional<std::vector<std::string>> records = log_buffer_records(n, pattern);
  if (!records) return;
  for (const std::string& record : *records) {
    std::string line = record + "\n";
    send(sock, line.data(), line.size(), MSG_NOSIGNAL);
  }
}
