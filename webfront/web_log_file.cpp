// One log file: read twice in pieces of at most 511 bytes, the positions of
// the last n passing pieces kept in a ring, then the rest written escaped.
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/log_filter.h"
#include "webfront/web_html.h"
#include "webfront/web_logs.h"
#include "webfront/web_output.h"

namespace {

constexpr size_t piece_size = 512;  // 511 bytes and a NUL

class line_filter {
 public:
  line_filter(const char* ident, const char* pattern) : ident_(ident && *ident ? ident : nullptr), pattern_(pattern) {}
  bool bad() const { return pattern_.refusal().has_value(); }
  bool passes(const char* piece) const {
    if (ident_ && !std::strstr(piece, ident_)) return false;
    return pattern_.passes(piece);
  }

 private:
  const char* ident_;
  log_filter pattern_;
};

// The next piece: one line, or the part of a longer line that fits; every
// piece ends in a line feed (added where the piece had none).
bool next_piece(FILE* f, char (&buf)[piece_size + 1]) {
  if (!std::fgets(buf, piece_size, f)) return false;
  size_t n = std::strlen(buf);
  if (n == 0 || buf[n - 1] != '\n') {
    buf[n] = '\n';
    buf[n + 1] = 0;
  }
  return true;
}

}  // namespace

void show_log_file(const std::string& path, int n, const char* ident, const char* pattern, bool complain) {
  if (n < 0) return;
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) {
    if (complain) out_printf("Can't open file: '%s'\n", html(path).c_str());
    return;
  }
  line_filter filter(ident, pattern);
  if (filter.bad()) {
    std::fclose(f);
    return;
  }
  if (n > LOG_LINES_MAX) n = LOG_LINES_MAX;
  char buf[piece_size + 1];
  html_escaped_writer out;
  if (n > 0) {
    std::vector<long> ring(static_cast<size_t>(n) + 1, 0);
    size_t at = 0;
    while (next_piece(f, buf) && !output_gone())
      if (filter.passes(buf)) {
        ring[at] = std::ftell(f);
        at = (at + 1) % ring.size();
      }
    std::fseek(f, ring[at], SEEK_SET);
  }
  while (next_piece(f, buf) && !output_gone())
    if (filter.passes(buf)) out.write(buf, std::strlen(buf));
  std::fclose(f);
}
