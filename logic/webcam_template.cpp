// Filling webcam templates and cutting them into commands.
#include "logic/webcam_template.h"

#include <cstring>
#include <ctime>

#include "core/log.h"
#include "core/strutil.h"
#include "logic/celvano_records.h"
#include "logic/celvano_quote.h"

namespace {

// Where the output stands in the shell text: outside quotes, inside '...' or inside "...".
enum class quoting { none, single, dbl };

// The value of the placeholder at p, and its length; none when p holds no
// known placeholder. *number is set for <port> and <ts>, which are numbers.
struct placeholder {
  size_t length = 0;
  std::optional<std::string> value;
  bool secret = false;
  bool encoded = false;  // percent-encoded inside URLs
  bool number = false;
};

// Stands in for an unset pointer; text_of returns a reference, so the empty value has to outlive
// the call.
const std::optional<std::string> no_text;

const std::optional<std::string>& text_of(const std::optional<std::string>* t) { return t ? *t : no_text; }

// The length counts both brackets. A known placeholder without a setting comes back with no value
// and disappears; an unknown one gives no result at all, and its '<' is copied as ordinary text.
std::optional<placeholder> placeholder_at(const char* p, const webcam_params& wp) {
  auto starts = [p](const char* name) { return std::strncmp(p, name, std::strlen(name)) == 0; };
  placeholder ph;
  if (starts("<user>")) {
    ph.length = 6;
    ph.value = text_of(wp.user);
    ph.encoded = true;
  } else if (starts("<pass>")) {
    ph.length = 6;
    ph.value = text_of(wp.password);
    ph.encoded = ph.secret = true;
  } else if (starts("<port>")) {
    ph.length = 6;
    ph.value = std::to_string(wp.port);
    ph.number = true;
  } else if (starts("<ip>")) {
    ph.length = 4;
    ph.value = text_of(wp.host);
  } else if (starts("<ts>")) {
    ph.length = 4;
    ph.value = std::to_string(static_cast<unsigned long>(time(nullptr)));
    ph.number = true;
  } else if (starts("<opt") && p[4] >= '1' && p[4] <= '5' && p[5] == '>') {
    ph.length = 6;
    // The digit becomes an index from 0: <opt3> reads options[2].
    if (wp.options) ph.value = wp.options[p[4] - '1'];
  } else {
    return std::nullopt;
  }
  return ph;
}

// The value quoted for the place where it stands in a shell command.
std::string shell_value(const std::string& v, quoting q) {
  std::string out;
  switch (q) {
    case quoting::none:
      return shell_single_quote(v);
    case quoting::single:
      // Nothing can be escaped inside single quotes, so a quote closes them, adds an escaped quote
      // and opens them again: it's becomes it'\''s.
      for (char c : v) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
      return out;
    case quoting::dbl:
      for (char c : v) {
        // These four characters keep a special meaning inside double quotes, so each gets a
        // backslash.
        if (c == '"' || c == '\\' || c == '$' || c == '`') out += '\\';
        out += c;
      }
      return out;
  }
  return out;
}

bool is_blank_text(const std::string& s) {
  for (char c : s)
    if (!is_blank(c)) return false;
  return true;
}

}  // namespace

std::string subst_webcam_params(const std::string& tmpl, const webcam_params& wp, subst_mode mode,
                                bool mask_pass) {
  std::string out;
  out.reserve(tmpl.size() + 10);
  // Follows the quoting of the template's own text only. Inserted values leave it unchanged,
  // because shell_value returns each one complete for the state it was given.
  quoting q = quoting::none;
  for (size_t i = 0; i < tmpl.size(); i++) {
    const char c = tmpl[i];
    if (c == '<') {
      if (auto ph = placeholder_at(tmpl.c_str() + i, wp)) {
        // The loop's own i++ then steps over the closing '>'.
        i += ph->length - 1;
        // Nothing is written, not even an empty pair of quotes, so in a shell command the argument
        // is missing altogether.
        if (!ph->value || ph->value->empty()) continue;  // disappears
        std::string v = ph->secret && mask_pass ? std::string("****") : *ph->value;
        // The asterisks of a masked password stay as they are, so logs show them unencoded.
        if (mode == subst_mode::url && ph->encoded && !(ph->secret && mask_pass)) v = url_encode(v.c_str());
        // Port and time consist of digits and need no quoting.
        if (mode == subst_mode::shell && !ph->number) v = shell_value(v, q);
        out += v;
        continue;
      }
    }
    out += c;
    if (mode != subst_mode::shell) continue;
    // Follow the shell's quoting so that a value is quoted the right way.
    if (q == quoting::single) {
      if (c == '\'') q = quoting::none;
    } else if (c == '\\' && i + 1 < tmpl.size()) {
      // The escaped character is copied together with its backslash, so an escaped quote does not
      // change the state. An escaped '<' likewise starts no placeholder.
      out += tmpl[++i];
    } else if (q == quoting::dbl) {
      if (c == '"') q = quoting::none;
    } else if (c == '\'') {
      q = quoting::single;
    } else if (c == '"') {
      q = quoting::dbl;
    }
  }
  return out;
}

std::vector<webcam_piece> cut_webcam_pieces(const std::string& tmpl) {
  std::vector<webcam_piece> pieces;
  size_t start = 0;
  // The last line needs no line feed. After a final one, start equals the size and gives an empty
  // line, which is dropped below.
  while (start <= tmpl.size()) {
    size_t end = tmpl.find('\n', start);
    if (end == std::string::npos) end = tmpl.size();
    const std::string line = tmpl.substr(start, end - start);
    start = end + 1;
    if (is_blank_text(line)) continue;
    if (!isURL(line.c_str())) {
      pieces.push_back({false, line});
      continue;
    }
    size_t pos = 0;
    // A line of two URLs followed by "-x y" gives three pieces: each URL alone, then "-x y" as one
    // shell command with its blanks kept.
    while (pos < line.size()) {
      if (!isURL(line.c_str() + pos)) {
        pieces.push_back({false, line.substr(pos)});
        break;
      }
      size_t stop = pos;
      while (stop < line.size() && !is_blank(line[stop])) stop++;
      pieces.push_back({true, line.substr(pos, stop - pos)});
      pos = stop;
      while (pos < line.size() && is_blank(line[pos])) pos++;
    }
  }
  return pieces;
}

std::vector<webcam_command> webcam_commands(const std::string& tmpl, const webcam_params& p) {
  std::vector<webcam_command> out;
  for (const webcam_piece& piece : cut_webcam_pieces(tmpl)) {
    const subst_mode mode = piece.url ? subst_mode::url : subst_mode::shell;
    // Both texts use the same mode and differ only in the mask, so the log shows the command as it
    // runs, in template order.
    out.push_back({piece.url, subst_webcam_params(piece.text, p, mode, false),
                   subst_webcam_params(piece.text, p, mode, true)});
  }
  return out;
}

bool valid_webcam_host(const std::string& host) {
  for (char c : host) {
    // ':' and the square brackets allow IPv6 addresses. Characters such as '/', '@' and '?' are
    // refused because they would change where the host ends in a URL.
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '-' || c == '_' || c == ':' || c == '[' || c == ']';
    if (!ok) return false;
  }
  return true;
}

void note_webcam_password(const celvano_cam_rec* d) {
  // An unset or empty password is passed over, so this can follow any store.
  if (!d || !d->password || d->password->empty()) return;
  note_secret_text(*d->password);
  note_secret_text(url_encode(d->password->c_str()));
}
