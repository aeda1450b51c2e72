// Readers of the kernel's figures in /proc.
#include "core/sysvalues.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// A null path counts as a file that cannot be opened. True says only that the file was opened, so
// it is also the result for an empty file or when fn stops early. fn gets its own copy of the line
// and may change it.
bool read_file_lines(const char* path, const std::function<bool(std::string& line)>& fn) {
  FILE* f = path ? std::fopen(path, "r") : nullptr;
  if (!f) return false;
  char* buf = nullptr;
  size_t cap = 0;
  ssize_t n;
  while ((n = ::getline(&buf, &cap, f)) >= 0) {
    std::string line(buf, static_cast<size_t>(n));
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (!fn(line)) break;
  }
  // getline grows this one buffer from call to call, so it is freed once, after the loop, also
  // when fn ended the loop early.
  std::free(buf);
  std::fclose(f);
  return true;
}

// None when the file cannot be opened or holds nothing; a blank first line gives an empty string
// instead.
static std::optional<std::string> first_line(const char* path) {
  std::optional<std::string> out;
  read_file_lines(path, [&](std::string& line) {
    out = line;
    return false;
  });
  return out;
}

// Fields separated by runs of blanks.
static std::vector<std::string> split_blanks(const std::string& s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == ' ') i++;
    size_t b = i;
    while (i < s.size() && s[i] != ' ') i++;
    if (i > b) out.push_back(s.substr(b, i - b));
  }
  return out;
}

long get_uptime() {
  auto line = first_line("/proc/uptime");
  // strtol stops at the decimal point: "350.82 1200.10" gives 350.
  return line ? std::strtol(line->c_str(), nullptr, 10) : 0;
}

long read_starttime(const char* stat_path) {
  auto line = first_line(stat_path);
  if (!line) return 0;
  // The command name (field 2) is in parentheses and may hold blanks; the
  // fields after it are counted from its closing parenthesis.
  size_t paren = line->rfind(')');
  if (paren == std::string::npos) return 0;
  auto fields = split_blanks(line->substr(paren + 1));
  // For "7 (a b) S 1 ..." the text after the parenthesis starts with S, which is field 3, so field
  // 22 has index 19 and at least 20 fields must be there.
  const size_t start_field = 22 - 3;  // fields[0] is field 3 (state)
  if (fields.size() <= start_field) return 0;
  // The field counts clock ticks; at 100 a second, 12345 becomes 123 s.
  return static_cast<long>(std::strtoull(fields[start_field].c_str(), nullptr, 10) / 100);
}

long get_starttime_pid(pid_t pid) {
  if (pid == 0) return 0;
  return read_starttime(("/proc/" + std::to_string(pid) + "/stat").c_str());
}

// None means either an unreadable file, with no output written, or a clear text flag, with the
// outputs filled as usual. Averages missing from the line leave their outputs untouched, whereas
// procs is set to 0 first.
std::optional<std::string> read_loadavg(const char* path, int16_t text_flag, float* m1, float* m5, float* m15,
                                        uint16_t* procs) {
  auto line = first_line(path);
  if (!line) return std::nullopt;
  auto fields = split_blanks(*line);
  float* avg[3] = {m1, m5, m15};
  for (size_t i = 0; i < 3 && i < fields.size(); i++)
    if (avg[i]) *avg[i] = std::strtof(fields[i].c_str(), nullptr);
  if (procs) {
    *procs = 0;
    if (fields.size() > 3) {
      // The fourth field has the form running/total: "2/345" stores 345.
      size_t slash = fields[3].find('/');
      if (slash != std::string::npos)
        *procs = static_cast<uint16_t>(std::strtoul(fields[3].c_str() + slash + 1, nullptr, 10));
    }
  }
  if (!text_flag) return std::nullopt;
  std::string text;
  for (size_t i = 0; i < 3 && i < fields.size(); i++) text += (i ? " " : "") + fields[i];
  return text;
}

std::optional<std::string> get_loadavg(int16_t text_flag, float* m1, float* m5, float* m15, uint16_t* procs) {
  return read_loadavg("/proc/loadavg", text_flag, m1, m5, m15, procs);
}

int read_mem_status(const char* path, uint32_t* total, uint32_t* free_kb, uint32_t* cached, uint32_t* available) {
  uint32_t dummy;
  // Outputs the caller does not want go to a shared dummy, so the code below can write without
  // null checks; their bits still appear in the result.
  if (!total) total = &dummy;
  if (!free_kb) free_kb = &dummy;
  if (!cached) cached = &dummy;
  if (!available) available = &dummy;
  *total = *free_kb = *cached = *available = 0;
  int found = 0;
  struct {
    const char* key;
    int bit;
    uint32_t* out;
  } keys[] = {{"MemTotal", 1, total}, {"MemFree", 2, free_kb}, {"Cached", 4, cached}, {"MemAvailable", 8, available}};
  read_file_lines(path, [&](std::string& line) {
    for (const auto& k : keys) {
      // Column 15 lies behind the longest key and its colon, and strtoul skips the blanks left
      // before the number. The length check keeps the pointer inside the line.
      if (line.rfind(k.key, 0) != 0 || line.size() <= 15) continue;
      *k.out = static_cast<uint32_t>(std::strtoul(line.c_str() + 15, nullptr, 10));
      found |= k.bit;
    }
    // Kernels without MemAvailable: stop once the other three are known.
    return (found & 7) != 7;
  });
  return found;
}

int get_mem_status(uint32_t* total, uint32_t* free_kb, uint32_t* cached, uint32_t* available) {
  return read_mem_status("/proc/meminfo", total, free_kb, cached, available);
}

uint16_t cpu_load_sample(cpu_sample& s, const char* stat_path, time_t now) {
  // Inside the 10 s window the stored result is repeated with bit 15 cleared, so a caller can tell
  // it from a new one. A fresh sample has time 0 and therefore reads the file at once.
  if (now - s.time < 10) return s.last & 0x7FFF;
  FILE* f = std::fopen(stat_path, "r");
  if (!f) {
    // The sample's time stays as it was, so the next call tries to open the file again instead of
    // waiting out the window.
    s.last = 65534;
    return static_cast<uint16_t>(-2);
  }
  uint64_t c[8];
  bool ok = false;
  char line[512];
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, "cpu ", 4) != 0) continue;
    ok = std::sscanf(line + 4, "%" SCNu64 " %" SCNu64 " %" SCNu64 " %" SCNu64 " %" SCNu64 " %" SCNu64 " %" SCNu64
                               " %" SCNu64,
                     &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7]) == 8;
    break;
  }
  std::fclose(f);
  if (!ok) {
    s.last = 65535;
    s.time = now;
    return 65535;
  }
  // The counters are totals since boot, so a load needs two samples. Until a first one is stored,
  // 500 (50.0%) is returned with bit 15 clear.
  uint16_t result = 500;
  if (s.counters[0] != 0) {
    uint64_t total = 0, prev_total = 0;
    for (int i = 0; i < 8; i++) {
      total += c[i];
      prev_total += s.counters[i];
    }
    uint32_t d_total = static_cast<uint32_t>(total - prev_total);
    uint32_t d_idle = static_cast<uint32_t>((c[3] + c[4]) - (s.counters[3] + s.counters[4]));
    // Busy share of the ticks since the previous sample, idle and iowait both counting as idle.
    // With 200 new ticks, 150 of them idle, this is 50 * 1000 / 200 = 250, or 25.0%, returned as
    // 250 + 32768 = 33018. No new ticks would divide by 0, hence the 1.
    uint32_t load = ((d_total - d_idle) * 1000u) / (d_total ? d_total : 1);
    result = static_cast<uint16_t>((load & 0x7FFF) | 0x8000);
  }
  s.last = result;
  std::memcpy(s.counters, c, sizeof c);
  s.time = now;
  return result;
}

uint16_t get_cpu_load() {
  // One sample serves all callers in the process, so a new value carries bit 15 only for the
  // caller whose call took it.
  static cpu_sample sample;
  return cpu_load_sample(sample, "/proc/stat", std::time(nullptr));
}
