// Word-by-word reading of the family's store lines.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "core/strutil.h"
#include "enocean/enocean_store.h"
#include "registry/paramset_store.h"

namespace {

bool separator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

}  // namespace

// Cuts the text into words and notes for each the offset just behind it, so words and ends stay
// parallel. take() walks the words, while rest_after() goes back to the uncut text.
store_line::store_line(const std::string& t) : text(t) {
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && separator(text[i])) i++;
    if (i >= text.size()) break;
    const size_t start = i;
    while (i < text.size() && !separator(text[i])) i++;
    words.push_back(text.substr(start, i - start));
    ends.push_back(i);
  }
}

// Takes the next word as a decimal number only if all of it is one. For "12a" v keeps its value
// and bad is set, which makes the loader report the line. A line that has simply run out of words
// returns false without setting bad.
bool store_line::take(int64_t& v) {
  if (!more()) return false;
  const std::string& w = words[next];
  char* end = nullptr;
  errno = 0;
  const long long n = std::strtoll(w.c_str(), &end, 10);
  if (end == w.c_str() || *end) {
    next = words.size();  // the parse stops here
    bad = true;
    return false;
  }
  v = n;
  next++;
  return true;
}

bool store_line::take_double(double& v) {
  if (!more()) return false;
  const std::string& w = words[next];
  char* end = nullptr;
  const double n = std::strtod(w.c_str(), &end);
  // strtod also accepts "inf" and "nan" and turns 1e999 into infinity, hence the check for a
  // finite value.
  if (end == w.c_str() || *end || !std::isfinite(n)) {
    next = words.size();
    bad = true;
    return false;
  }
  v = n;
  next++;
  return true;
}

// The text behind the first n words with its inner blanks kept. In " SYSCMD 1 0 a  b" the third
// word ends at offset 11, so n = 3 gives "a  b" from offset 12.
std::string store_line::rest_after(size_t n) const {
  if (n == 0 || n > ends.size()) return std::string();
  size_t at = ends[n - 1];
  if (at < text.size()) at++;  // the one blank behind the word
  std::string rest = text.substr(at);
  // The newline goes first, since in a CRLF ending the '\r' is last only after that.
  if (!rest.empty() && rest.back() == '\n') rest.pop_back();
  if (!rest.empty() && rest.back() == '\r') rest.pop_back();
  return rest;
}

bool store_take_id(store_line& l, uint32_t& field) {
  uint32_t v = 0;
  if (!store_take(l, v)) return false;
  field = esp_id_of_number(v);
  return true;
}

bool store_take_iface(store_line& l, device* dev) {
  if (!l.more()) return false;
  // As a word of at most 31 characters, then cleaned to 15.
  const std::string word = l.words[l.next++].substr(0, 31);
  clean_string(dev->iface_name, word.c_str(), sizeof dev->iface_name - 1);
  // A name with quotes in it is no port name; the device takes any port.
  if (std::strpbrk(dev->iface_name, "'\"")) {
    write_syslog(4, "QOV%02d%05d: stored interface name with quotes dropped", dev->type, dev->serial);
    dev->iface_name[0] = 0;
  }
  // A dropped name still counts as read, so the caller's chain goes on to the id.
  return true;
}

// The keyword is consumed here, so the kind's take() calls start at the first value. rest_after()
// still counts it as word 1.
std::string store_keyword(store_line& l) {
  if (!l.more()) return std::string();
  return l.words[l.next++].substr(0, 15);
}



// % keeps the sign of the dividend, so 24 is added before the second one: -1 gives 23, 24 gives 0
// and 25 gives 1.
uint8_t store_hour(int64_t v) { return static_cast<uint8_t>(((v % 24) + 24) % 24); }

// An empty rest leaves the old text standing and returns false.
bool store_take_text(const store_line& l, size_t n, std::string& text) {
  const std::string t = store_unescape_text(l.rest_after(n));
  if (t.empty()) return false;
  text = t;
  return true;
}

// True means that the keyword belongs to the statistics, not that a value was stored. Without a
// block it returns before taking a word.
bool store_stat_line(weather_stat* s, int kind, const std::string& key, store_line& l) {
  const bool humidity = kind == 2 && (key == "HMIN" || key == "HMAX");
  if (key != "SIDX" && key != "TMIN" && key != "TMAX" && !humidity) return false;
  if (!s) return true;
  if (key == "SIDX") {
    int64_t v = 0;
    if (l.take(v)) s->SIDX = store_hour(v);
    return true;
  }
  int16_t* row = key == "TMIN" ? s->TMIN : key == "TMAX" ? s->TMAX : key == "HMIN" ? s->HMIN : s->HMAX;
  store_take_list(l, row, 24);
  return true;
}

// A non-zero flag keeps a block that is already there, and 0 frees it. The block belongs to stat.
void store_stat_flag(stat_block& stat, int kind, int64_t flag) {
  if (flag != 0 && !stat) stat.reset(init_weather_stat(nullptr, kind));
  if (flag == 0) stat.reset();
}
