// The wrapper family's store reader and the line helpers of its kinds.
#include "logic/wrapper_store.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/config.h"
#include "core/log.h"
#include "core/strutil.h"
#include "logic/wrapper_common.h"
#include "registry/paramset_store.h"

std::vector<std::string> read_quoted_words(const std::string& line, const std::vector<int>& sizes, size_t& rest) {
  std::vector<std::string> words(sizes.size());
  rest = line.size();
  std::string copy = line;
  FILE* f = copy.empty() ? nullptr : fmemopen(copy.data(), copy.size(), "r");
  if (!f) return words;
  for (size_t i = 0; i < sizes.size(); i++) {
    std::vector<char> out(static_cast<size_t>(sizes[i]) + 1, '\0');
    get_delimit_string(f, out.data(), 0, sizes[i]);
    words[i] = out.data();
  }
  const long at = std::ftell(f);
  std::fclose(f);
  if (at >= 0 && static_cast<size_t>(at) <= line.size()) rest = static_cast<size_t>(at);
  return words;
}

std::string line_keyword(const std::string& line, size_t& rest) {
  size_t i = 0;
  while (i < line.size() && static_cast<unsigned char>(line[i]) <= 32) i++;
  const size_t start = i;
  while (i < line.size() && static_cast<unsigned char>(line[i]) > 32) i++;
  rest = i;
  return line.substr(start, i - start);
}

std::vector<long long> line_numbers(const char* text, size_t max) {
  std::vector<long long> out;
  const char* p = text;
  while (p && out.size() < max) {
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(p, &end, 10);
    if (end == p) break;
    out.push_back(v);
    p = end;
  }
  return out;
}

bool syscmd_line(const std::string& line, size_t rest, int& number, std::string& text) {
  const char* p = line.c_str() + rest;
  char* end = nullptr;
  const long n = std::strtol(p, &end, 10);
  if (end == p) return false;
  number = static_cast<int>(clamp_ll(n, -1, 99));
  size_t at = static_cast<size_t>(end - line.c_str());
  if (at < line.size() && line[at] == ' ') at++;
  std::string t = line.c_str() + std::min(at, line.size());  // up to a NUL byte
  if (!t.empty() && t.back() == '\n') t.pop_back();
  if (!t.empty() && t.back() == '\r') t.pop_back();
  if (t.empty()) return false;
  text = store_unescape_text(t);
  return true;
}

void write_syscmd(FILE* f, int number, const std::string& text) {
  if (!text.empty()) std::fprintf(f, " SYSCMD %d %s\n", number, store_escape_text(text).c_str());
}

std::string quoted(const std::optional<std::string>& text) {
  std::string out(1, '\'');
  out.append(wrapper_quote_safe(text ? text->c_str() : ""));
  out.push_back('\'');
  return out;
}

std::optional<std::string> stored_datapoint(const wrapper_device* d, const std::string& text) {
  if (text.empty()) return std::nullopt;
  if (!wrapper_name_ok(text.c_str())) {
    write_syslog(4, "QOV%02d%05d: stored datapoint '%s' not valid, dropped", d->type, d->serial,
                 wrapper_printable(text.c_str()).c_str());
    return std::nullopt;
  }
  return text;
}

std::optional<std::string> stored_address(const wrapper_device* d, const std::string& text, bool cut_channel) {
  if (text.empty()) return std::nullopt;
  if (!wrapper_address_ok(text.c_str())) {
    write_syslog(4, "QOV%02d%05d: stored address '%s' not valid, dropped", d->type, d->serial,
                 wrapper_printable(text.c_str()).c_str());
    return std::nullopt;
  }
  return cut_channel ? text.substr(0, text.find(':')) : text;
}

namespace {

std::string without_line_end(const std::string& line) {
  size_t n = line.size();
  while (n && (line[n - 1] == '\n' || line[n - 1] == '\r')) n--;
  return line.substr(0, n);
}

bool blank_led(const std::string& line) { return !line.empty() && static_cast<unsigned char>(line[0]) <= 32; }

void first_line(wrapper_device* d, const std::string& line) {
  switch (d->kind) {
    case WRAP_STAT: load_stat_first(as_stat(d), line); break;
    case WRAP_SWITCH: load_switch_first(as_switch(d), line); break;
    case WRAP_THERMO: load_thermo_first(as_thermo(d), line); break;
    default: load_keys_first(as_keys(d), line); break;
  }
}

void next_line(wrapper_device* d, const std::string& line, store_reader_state& st) {
  size_t rest = 0;
  const std::string key = line_keyword(line, rest);
  switch (d->kind) {
    case WRAP_STAT: load_stat_line(as_stat(d), key, line.c_str() + rest, st); break;
    case WRAP_SWITCH: load_switch_line(as_switch(d), key, line, rest); break;
    case WRAP_THERMO: load_thermo_line(as_thermo(d), key, line, rest, st); break;
    default: break;
  }
}

}  // namespace

int _load_wrapper_paramset(device* dev, FILE* file, std::string* line, const char*) {
  wrapper_device* d = wrapper_of(dev);
  if (!d || !file || !line) return 0;
  if (!read_paramset_line(file, *line)) {
    line->clear();
    return 0;
  }
  // The family's first line begins with a quoted text; anything else is left
  // for the store reader.
  if ((*line)[0] != '\'') return 0;
  first_line(d, *line);
  const bool trace = par_num(P_LOGLEVEL) >= 1;
  store_reader_state st;
  bool more = false;
  while ((more = read_paramset_line(file, *line)) && blank_led(*line)) {
    if (trace) ddprintf("v! %s\n", wrapper_printable(without_line_end(*line).c_str()).c_str());
    next_line(d, *line, st);
  }
  if (!more) line->clear();
  if (d->kind == WRAP_STAT) load_stat_done(as_stat(d));
  return 1;
}
