// Function 2: play a playlist file of channel blocks, ramps, waits and
// percentages, with $n$ placeholders for the extra command-line words.
#include "lumfade/lumfade.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

// Plays a text file of blank-separated tokens num times. Each line first has its $n$ placeholders
// replaced; its tokens then gather channels into a block, scale the block, play it through
// dim_ramp or wait. The block outlives lines and passes, so channels gathered on one line can be
// played by a later one. Start and target levels are stored by channel number, while the list
// keeps the order of the tokens.
std::string substitute_params(const std::string& line, const std::vector<std::string>& params) {
  std::string out;
  size_t n = line.size();
  for (size_t i = 0; i < n; ++i) {
    // With the words 7 and 40, "$2$:9" becomes "40:9", while "$3$" and a lone $ stay as they are.
    // Moving i to the closing $ means inserted text is not searched for placeholders.
    if (line[i] == '$' && !params.empty()) {
      size_t j = i + 1;
      while (j < n && j - i <= 3 && line[j] >= '0' && line[j] <= '9') ++j;
      size_t digits = j - i - 1;
      if (digits >= 1 && digits <= 3 && j < n && line[j] == '$') {
        size_t k = std::strtoul(line.substr(i + 1, digits).c_str(), nullptr, 10);
        if (k >= 1 && k <= params.size()) {
          out += params[k - 1];
          i = j;
          continue;
        }
      }
    }
    out += line[i];
  }
  // One character is left, so an empty line stays a newline, which the tokenizer later skips.
  while (out.size() > 1 && (static_cast<unsigned char>(out.back()) <= ' ' || out.back() == 0x7f))
    out.pop_back();
  return out;
}

namespace {

// The current block of channels and the size of the block played before it.
struct playlist_block {
  int16_t list[lum_channels];
  uint8_t start[lum_channels] = {};
  uint8_t target[lum_channels] = {};
  int count = 0;
  int previous = 0;
};

// Time of a playlist token after its first colon: t or t1:t2, in µs.
int64_t token_time(const char* colon) {
  channel_word w = parse_channel_word(colon);  // reads ":t1[:t2]"
  int t1 = static_cast<int>(w.a);
  // 1 to 9 ms rise to 10, but 0 stays 0 and means at once. ":5" gives 10 ms, ":20:100" picks 20,
  // 30 and so on up to 100 ms, and ":300:100" gives 100 ms.
  if (t1 >= 1 && t1 <= 9) t1 = 10;
  if (w.values < 2) return static_cast<int64_t>(t1) * 1000;
  int t2 = std::max(static_cast<int>(w.b), 10);
  if (t1 < t2) return random_time_us(t1, t2);
  return static_cast<int64_t>(t2) * 1000;
}

int largest_difference(const playlist_block& b) {
  int largest = 0;
  for (int i = 0; i < b.count; ++i) {
    int ch = b.list[i];
    largest = std::max(largest, std::abs(b.target[ch - 1] - b.start[ch - 1]));
  }
  return largest;
}

// Ramp the block over ramp_us (0: at once) and start an empty one.
int play_block(playlist_block& b, int64_t ramp_us) {
  int st = dim_ramp(b.list, b.count, b.start, b.target, ramp_us,
                    step_for(ramp_us, largest_difference(b)));
  // Only the count is cleared: the list and targets stay, so that a following p token can take up
  // the same channels again.
  b.previous = b.count;
  b.count = 0;
  return st;
}

int add_channel(playlist_block& b, const char* token) {
  channel_word w = parse_channel_word(token);
  int ch = w.channel;
  if (ch < 1 || ch > lum_channels) return 0;  // ignored
  if (b.count >= lum_channels) {
    log_error("error to many channels(%d) in block!", lum_channels);
    return 1;
  }
  // A channel without a value keeps its present level: "5" holds channel 5, "5:200" sets 200 and
  // "5:10:50" picks from 10 to 50.
  int level = lum.expected[ch - 1];
  if (w.values == 1) level = clamp_level(w.a);
  if (w.values == 2) {
    level = clamp_level(random_between(w.a, w.b));
  }
  b.list[b.count++] = static_cast<int16_t>(ch);
  b.start[ch - 1] = lum.expected[ch - 1];
  b.target[ch - 1] = static_cast<uint8_t>(level);
  // A new block has begun, so a later p token must not bring back the one played before.
  b.previous = 0;
  return 0;
}

void percentage(playlist_block& b, const char* token) {
  // With nothing gathered, the block just played is revived and its old targets are scaled. After
  // "5:200 d:1000", "p:50 d:1000" ramps channel 5 to 100, and a second "p:50" would aim at 50.
  if (b.count == 0) b.count = b.previous;
  if (b.count == 0) return;
  channel_word w = parse_channel_word(token);
  long pct = 0;
  if (w.values == 1) pct = w.a;
  if (w.values == 2) pct = random_between(w.a, w.b);
  for (int i = 0; i < b.count; ++i) {
    int ch = b.list[i];
    b.start[ch - 1] = lum.expected[ch - 1];
    b.target[ch - 1] = static_cast<uint8_t>(clamp_level(b.target[ch - 1] * pct / 100));
  }
}

// One token of a playlist line: 0 go on, 1 failed, 2 rest of the line is a comment.
int play_token(playlist_block& b, const char* token) {
  const char* colon = std::strchr(token, ':');
  switch (token[0]) {
    case '#':
      return 2;
    case 'd':
      // Without a time the block is set at once; with a time but no block, the token is a plain
      // wait.
      if (!colon) return b.count ? play_block(b, 0) : 0;
      if (b.count) return play_block(b, token_time(colon));
      sleep_us(token_time(colon));
      return 0;
    case 'w':
      // The gathered channels take effect before the wait, not after it.
      if (b.count && play_block(b, 0)) return 1;
      if (colon) sleep_us(token_time(colon));
      return 0;
    case 'p':
      percentage(b, token);
      return 0;
  }
  if (token[0] >= '0' && token[0] <= '9') return add_channel(b, token);
  return 0;
}

int play_line(playlist_block& b, const std::string& line) {
  std::vector<char> text(line.begin(), line.end());
  text.push_back('\0');
  char* save = nullptr;
  for (char* tok = strtok_r(text.data(), " \t\r\n", &save); tok;
       tok = strtok_r(nullptr, " \t\r\n", &save)) {
    int st = play_token(b, tok);
    if (st == 1) return 1;
    if (st == 2) break;
  }
  return 0;
}

int play_file(FILE* f, const char* path, int num, const std::vector<std::string>& params) {
  playlist_block block;
  for (int pass = 0; pass < num; ++pass) {
    if (lum.verbose) log_info("openfile '%s'", path);
    char buf[500];
    int lineno = 0;
    while (fgets(buf, sizeof buf, f)) {
      std::string line = substitute_params(buf, params);
      if (lum.verbose) log_info("readline[%04d] '%s'", ++lineno, line.c_str());
      if (play_line(block, line)) return 1;
    }
    rewind(f);
  }
  // The file need not end in a d or w token: channels still gathered after the last pass are set
  // at once.
  if (block.count && play_block(block, 0)) return 1;
  return 0;
}

}  // namespace

int lum_playlist(int num, int64_t wait_us, const std::vector<std::string>& words) {
  srand(static_cast<unsigned>(time(nullptr)));
  int wait_ms = static_cast<int>(wait_us / 1000);
  printf("function[%d] - dimlevel-list num(%d) wait(%dms)\n", 2, num, wait_ms);
  // At least one word is required: the first is the path and the rest fill $1$, $2$ and so on.
  const char* path = words[0].c_str();
  if (lum.verbose) log_info("dimlevel-list file='%s' num=%d wait=%dms", path, num, wait_ms);
  if (wait_us != 0) {
    sleep_us(wait_us);
    // Other runs may have changed levels during the wait. Blocks take their start levels from
    // lum.expected, so it is read again.
    for (int ch = 1; ch <= lum_channels; ++ch) lum.expected[ch - 1] = shared_level(ch);
  }
  std::vector<std::string> params(words.begin() + 1, words.end());
  FILE* f = fopen(path, "r");
  if (!f) {
    log_error("error open(%s) %s", path, strerror(errno));
    return 1;
  }
  int st = play_file(f, path, num, params);
  fclose(f);
  return st;
}
