// Temperature/humidity files dropped into TH-DIR and the TH-DIR-FILTER test.
#include "core/thfile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "core/config.h"
#include "core/log.h"
#include "core/sysvalues.h"

void read_thfile(std::vector<th_record>& list, const char* path) {
  struct stat st;
  if (!path || ::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return;
  const int32_t file_time = static_cast<int32_t>(st.st_mtime);
  bool readable = read_file_lines(path, [&](std::string& line) {
    if (line.size() > 255) line.resize(255);
    int number = 0;
    float t = 0, h = -1;
    if (std::sscanf(line.c_str(), "%d %f %f", &number, &t, &h) < 2) return true;
    if (!process_threcord(t, h)) return true;
    for (auto& r : list) {
      if (r.number != number) continue;
      if (r.time <= file_time) {
        r.temperature = t;
        r.humidity = h;
        r.time = file_time;
      }
      return true;
    }
    list.push_back({number, t, h, file_time});
    return true;
  });
  if (readable && std::remove(path) != 0) write_syslog(3, "TH-DIR: remove(%s) %s", path, std::strerror(errno));
}

namespace {
struct th_filter {
  std::optional<std::string> text;  // the filter text last parsed
  std::vector<float> temperatures;  // at most 5
  std::vector<float> humidities;    // at most 5
};
th_filter filter;

void parse_filter(const std::string& text) {
  filter.text = text;
  filter.temperatures.clear();
  filter.humidities.clear();
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && static_cast<unsigned char>(text[i]) <= ' ') i++;
    size_t b = i;
    while (i < text.size() && static_cast<unsigned char>(text[i]) > ' ') i++;
    if (i == b) break;
    std::string word = text.substr(b, i - b);
    if (word[0] == 'H') {
      if (filter.humidities.size() < 5) filter.humidities.push_back(std::strtof(word.c_str() + 1, nullptr));
    } else if (filter.temperatures.size() < 5) {
      // A leading letter (any character above 'A') only names the value.
      const char* num = word.c_str() + (static_cast<signed char>(word[0]) > 'A' ? 1 : 0);
      filter.temperatures.push_back(std::strtof(num, nullptr));
    }
  }
}
}  // namespace

int process_threcord(float temperature, float humidity) {
  if (!param[P_TH_DIR_FILTER]) return 1;
  const std::string& text = *param[P_TH_DIR_FILTER];
  if (text.size() < 2) {
    filter.text = text;
    filter.temperatures.clear();
    filter.humidities.clear();
    return 1;
  }
  if (filter.text != text) parse_filter(text);
  for (float t : filter.temperatures)
    if (t == temperature) return 0;
  for (float h : filter.humidities)
    if (h == humidity) return 0;
  return 1;
}
