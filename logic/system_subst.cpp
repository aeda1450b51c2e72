// Placeholder substitution in the command texts of the system devices.
#include "logic/system_subst.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/log.h"
#include "core/strutil.h"
#include "logic/timer_expr.h"

namespace {

// What a placeholder name refers to.
struct reference {
  // False makes param_subst keep the placeholder as it stands; true with an empty or missing text
  // makes it disappear.
  bool valid = false;
  bool raw = false;              // the name began with "_"
  std::string* text = nullptr;   // none: the referenced entry is missing
};

// The decimal number at the start of a bounded piece, 0 when none.
long number_of(const char* p, size_t n) {
  // strtol stops at the first character that is no digit, so "2ab" gives 2 and "ab" gives 0, which
  // resolve rejects as below 1.
  const std::string piece(p, n);
  return std::strtol(piece.c_str(), nullptr, 10);
}

// Needs n of at least 1, as name[0] is read unchecked. For "_C3" the result is raw, letter 'C', k
// 3, and so ch_params[2].
reference resolve(const char* name, size_t n, param_list* values, int count, std::string* ch_params,
                  std::string* dev_params) {
  reference r;
  size_t i = 0;
  if (name[0] == '_') {
    r.raw = true;
    i = 1;
  }
  if (i >= n) return r;  // "_" alone
  const char letter = name[i];
  // Only capitals select the parameter lists. "c3" falls through to the value list, where its
  // number is 0 and the reference is invalid.
  if (letter == 'C' || letter == 'P') {
    if (i + 1 >= n) return r;  // "C" or "P" alone
    std::string* list = letter == 'C' ? ch_params : dev_params;
    const long k = number_of(name + i + 1, n - i - 1);
    if (!list || k < 1 || k > SYS_PARAMS) return r;
    r.valid = true;
    r.text = &list[k - 1];
    return r;
  }
  if (!values || values->empty()) return r;
  const long k = number_of(name + i, n - i);
  // With count 5 and 3 stored values the limit is 3, so "$4$" stays in the text. A negative count
  // lets no value through.
  const long limit = std::min<long>(count, static_cast<long>(values->size()));
  if (k < 1 || k > limit) return r;
  r.valid = true;
  r.text = &(*values)[static_cast<size_t>(k - 1)];
  return r;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Skips a run of digits; false when there is none.
bool skip_digits(const std::string& s, size_t& j) {
  const size_t start = j;
  while (j < s.size() && is_digit(s[j])) j++;
  return j > start;
}

// The end of a time placeholder's expression behind "$TS" (the position of
// its closing "$"), or npos when the form does not match.
size_t ts_form_end(const std::string& s, size_t j) {
  // The parts must come in this order: "10:30r5*2$" matches, but "10*2r5$" fails because "r" may
  // not follow "*".
  if (!skip_digits(s, j)) return std::string::npos;
  while (j < s.size() && s[j] == ':') {
    j++;
    if (!skip_digits(s, j)) return std::string::npos;
  }
  if (j < s.size() && s[j] == 'r') {
    j++;
    if (!skip_digits(s, j)) return std::string::npos;
  }
  if (j < s.size() && s[j] == '*') {
    j++;
    if (!skip_digits(s, j)) return std::string::npos;
  }
  return j < s.size() && s[j] == '$' ? j : std::string::npos;
}

}  // namespace

void substitute_hexcodes_in(std::string& text) {
  if (text.empty()) return;
  substitute_hexcodes('~', text.data());
  // The helper works on the raw buffer and cannot change the string's size, so the size is cut to
  // the new terminator here.
  text.resize(std::strlen(text.c_str()));
}

// One pass from left to right. Inserted text goes straight to the output and is not scanned again,
// so a "$" inside a value cannot start another placeholder.
std::optional<std::string> param_subst(const char* text, param_list* values, int count, std::string* ch_params,
                                       std::string* dev_params) {
  if (!text) return std::nullopt;
  const size_t len = std::strlen(text);
  std::string out;
  out.reserve(len);
  size_t i = 0;
  while (i < len) {
    if (text[i] != '$' || i + 1 >= len || text[i + 1] == '$') {
      out += text[i++];
      continue;
    }
    size_t close = std::string::npos;
    // A closing "$" at i + 2 means a name of 1 character, at i + 6 one of 5.
    for (size_t j = i + 2; j <= i + 6 && j < len; j++)
      if (text[j] == '$') {
        close = j;
        break;
      }
    if (close == std::string::npos) {
      out += text[i++];
      continue;
    }
    const reference r = resolve(text + i + 1, close - i - 1, values, count, ch_params, dev_params);
    if (!r.valid) {
      // Only the opening "$" is copied, because the closing one may open the next placeholder: in
      // "$x$1$" the "$x" stays and "$1$" is still replaced.
      out += text[i++];
      continue;
    }
    i = close + 1;
    if (!r.text || r.text->empty()) continue;
    // Escapes are decoded before the URL encoding, so that it covers the decoded characters. The
    // caller's own entry stays decoded afterwards.
    substitute_hexcodes_in(*r.text);
    out += r.raw ? *r.text : url_encode(r.text->c_str());
  }
  return out;
}

void export_param_env(const param_list* values, int count, const std::string* ch_params,
                      const std::string* dev_params) {
  // Decodes a copy, so the caller's lists keep their escapes, unlike in param_subst. Empty texts
  // become empty variables.
  auto put = [](const std::string& name, const std::string& text) {
    std::string v = text;
    substitute_hexcodes_in(v);
    setenv(name.c_str(), v.c_str(), 1);
  };
  if (values) {
    // A negative count is turned into 0 first; cast directly to size_t it would become huge and
    // the whole list would be exported.
    const size_t n = std::min(static_cast<size_t>(count < 0 ? 0 : count), values->size());
    for (size_t i = 0; i < n; i++) put("QOVD_PARAMETER_" + std::to_string(i + 1), (*values)[i]);
  }
  for (int k = 1; k <= SYS_PARAMS; k++) {
    if (ch_params) put("QOVD_CH_PARAM" + std::to_string(k), ch_params[k - 1]);
    if (dev_params) put("QOVD_PARAM" + std::to_string(k), dev_params[k - 1]);
  }
}

void replace_ts_placeholders(std::string& text) {
  size_t pos = 0;
  while ((pos = text.find("$TS", pos)) != std::string::npos) {
    const size_t close = ts_form_end(text, pos + 3);
    if (close == std::string::npos) {
      pos += 3;
      continue;
    }
    const std::string expr = text.substr(pos + 3, close - pos - 3);
    int16_t state = 0;
    const uint32_t at = set_timer(0, expr.c_str(), &state);
    const uint32_t now = static_cast<uint32_t>(time(nullptr));
    // A next time of 0 or one already past gives "0"; the plain unsigned difference would wrap
    // around.
    std::string number = std::to_string(at > now ? static_cast<unsigned long>(at - now) : 0ul);
    // The room includes both "$" and the "TS": "$TS5$" offers 5 characters, enough for up to 99999
    // seconds.
    const size_t room = close + 1 - pos;
    if (number.size() > room) {
      write_syslog(3, "$TS$ not enough space to replace (%s$) with (%s)!", text.substr(pos, room - 1).c_str(),
                   number.c_str());
      number.resize(room);
    }
    text.replace(pos, room, number);
    pos += number.size();
  }
}

std::string& tsreplace(std::string& text) {
  if (!text.empty()) replace_ts_placeholders(text);
  return text;
}

// The check also keeps a negative n from becoming a huge size.
param_list create_param_list(int n) { return n > 0 ? param_list(static_cast<size_t>(n)) : param_list(); }

void delete_param_list(param_list& list, int) {
  list.clear();
  list.shrink_to_fit();
}
