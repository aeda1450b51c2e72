// Values the loop publishes once a second: temperature/humidity files, the
// radio duty cycle and the daemon's own system values.
#include <dirent.h>
#include <malloc.h>
#include <sys/stat.h>
#include <syslog.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/config.h"
#include "daemon/daemon.h"
#include "core/log.h"
#include "daemon/main_loop.h"
#include "core/sysroot.h"
#include "core/sysvalues.h"
#include "core/thfile.h"
#include "registry/events.h"

// A setting that ends in a slash names a folder whose entries are each read as a file; without the
// slash it is the one file to read. Both ways fill the same list, which is published only after
// reading has ended.
void th_files_step() {
  const char* dir = par(P_TH_DIR);
  size_t len = std::strlen(dir);
  // An empty setting turns the step off, and leaving here also keeps the index len - 1 below from
  // wrapping.
  if (len == 0) return;
  std::vector<th_record> records;
  if (dir[len - 1] == '/') {
    DIR* d = opendir(dir);
    if (!d) {
      write_syslog(LOG_ERR, "TH-DIR: opendir(%s) %s", dir, std::strerror(errno));
      return;
    }
    while (dirent* e = readdir(d)) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      std::string path = std::string(dir) + e->d_name;
      if (path.size() > 255) continue;
      read_thfile(records, path.c_str());
    }
    closedir(d);
  } else {
    read_thfile(records, dir);
  }
  for (const auto& r : records) {
    char address[32], value[64];
    std::snprintf(address, sizeof address, "QOV-THFILE:%d", r.number);
    std::snprintf(value, sizeof value, "%.3f", static_cast<double>(r.temperature));
    check_subscribed_device(address, "TEMPERATURE", value);
    // A negative humidity marks a record without one, so only its temperature is published; 0
    // still counts as a reading.
    if (r.humidity >= 0) {
      std::snprintf(value, sizeof value, "%.3f", static_cast<double>(r.humidity));
      check_subscribed_device(address, "HUMIDITY", value);
    }
  }
}

// A field ends at a byte below 32 or of 128 and above.
static bool ends_field(unsigned char c) { return c < 32 || c >= 128; }

// Returns the first and third fields and skips the second: "A", tab, "B", tab, "7", newline gives
// A and 7. A space is 32 and so stays inside a field. Text that ends before a third field starts,
// or an empty first field, gives none.
std::optional<std::pair<std::string, std::string>> parse_dutycycle_line(const char* line) {
  if (!line) return std::nullopt;
  std::string fields[3];
  const char* p = line;
  for (int i = 0; i < 3; i++) {
    if (!*p) return std::nullopt;
    const char* start = p;
    while (*p && !ends_field(static_cast<unsigned char>(*p))) p++;
    fields[i].assign(start, static_cast<size_t>(p - start));
    // Just one separator is stepped over, so two in a row enclose an empty field and still count
    // towards the three.
    if (*p) p++;
  }
  if (fields[0].empty()) return std::nullopt;
  return std::make_pair(fields[0], fields[2]);
}

void dutycycle_step(loop_state& st) {
  std::string path = sys_path(DUTYCYCLE_FILE);
  struct stat sb {};
  // The file is read again only when its modification time differs from the remembered one, so an
  // unchanged file costs one stat() per call.
  if (stat(path.c_str(), &sb) != 0 || sb.st_mtime == st.dutycycle_mtime) return;
  st.dutycycle_mtime = sb.st_mtime;
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return;
  char line[256];
  while (std::fgets(line, sizeof line, f)) {
    size_t len = std::strlen(line);
    // A full buffer without a newline means the line goes on; unread, its tail would come back
    // from the next fgets() as a line of its own.
    if (len == sizeof line - 1 && line[len - 1] != '\n') {
      // Only the first 255 characters of a line count; skip the rest.
      int c;
      while ((c = std::fgetc(f)) != EOF && c != '\n') {
      }
    }
    if (auto field = parse_dutycycle_line(line))
      check_subscribed_device("QOV-SYSTEM:1", ("DC_" + field->first).c_str(), field->second.c_str());
  }
  std::fclose(f);
}

void publish_system_values() {
  uint16_t load = get_cpu_load();
  // Bit 15 marks the load as usable, and without it none of the values below is published in this
  // call. The lower 15 bits hold tenths: 0x807B is 123, published as "12.3".
  if (!(load & 0x8000)) return;
  float m1 = 0, m5 = 0, m15 = 0;
  uint16_t procs = 0;
  get_loadavg(0, &m1, &m5, &m15, &procs);
  const char* address = "QOV-SYSTEM:0";
  char value[64];
  std::snprintf(value, sizeof value, "%.1f", (load & 0x7FFF) / 10.0);
  check_subscribed_device(address, "CPU10", value);
  std::snprintf(value, sizeof value, "%.2f", static_cast<double>(m1));
  check_subscribed_device(address, "LAVG1M", value);
  std::snprintf(value, sizeof value, "%.2f", static_cast<double>(m5));
  check_subscribed_device(address, "LAVG5M", value);
  std::snprintf(value, sizeof value, "%.2f", static_cast<double>(m15));
  check_subscribed_device(address, "LAVG15M", value);
  std::snprintf(value, sizeof value, "%hd", static_cast<short>(procs));
  check_subscribed_device(address, "PROCS", value);
  std::snprintf(value, sizeof value, "%d", static_cast<int>(mallinfo2().uordblks));
  check_subscribed_device(address, "QOVDMEM", value);
  uint32_t total = 0, free_kb = 0, cached = 0, available = 0;
  // The low three bits of the result must all be set, otherwise MEMUSED is left out. Total 1000,
  // free 300 and cached 200 give 500.
  if ((get_mem_status(&total, &free_kb, &cached, &available) & 7) == 7) {
    std::snprintf(value, sizeof value, "%ld",
                  static_cast<long>(total) - static_cast<long>(free_kb) - static_cast<long>(cached));
    check_subscribed_device(address, "MEMUSED", value);
  }
}
