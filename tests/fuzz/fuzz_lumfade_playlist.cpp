// lumfade's functions with any command words and any playlist file: the
// first line holds the words "<func>[:<num>] <wait>[:<maxw>] <param>..." as
// the command line gives them (a playlist's own path is put in front of its
// parameters), the first byte the verbosity and whether the second line is a
// colour order (-c); the rest is the playlist file. Levels go to a segment
// in memory, sending only counts, and the pauses pass on a clock of our own,
// so a ramp over hours takes no time. Repeat counts are kept to 3: a count
// is the user's choice of how long the run takes.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lumfade/lumfade.h"

namespace {

int64_t clock_us = 0;
long sends = 0;
uint8_t segment[lum_segment_size];

void check(bool condition) {
  if (!condition) std::abort();
}

std::vector<std::string> split_words(const std::string& line) {
  std::vector<std::string> words;
  size_t at = 0;
  while ((at = line.find_first_not_of(" \t\r", at)) != std::string::npos) {
    size_t end = line.find_first_of(" \t\r", at);
    words.push_back(line.substr(at, end - at));
    at = end;
  }
  return words;
}

// The playlist file in memory, reached through its descriptor's path.
const std::string& playlist_path() {
  static const std::string path = [] {
    int fd = memfd_create("playlist", 0);
    if (fd < 0) std::abort();
    return "/proc/self/fd/" + std::to_string(fd);
  }();
  return path;
}

void write_playlist(const std::string& text) {
  int fd = std::atoi(playlist_path().c_str() + 14);
  if (ftruncate(fd, 0) != 0 || pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()))
    std::abort();
}

std::string take_line(std::string& rest) {
  size_t nl = rest.find('\n');
  std::string line = rest.substr(0, nl);
  rest.erase(0, nl == std::string::npos ? rest.size() : nl + 1);
  return line;
}

}  // namespace

// The pacing and sending of lumfade_pace.cpp and lumfade_send.cpp, on the
// harness's clock and without a network.
int64_t now_us() { return clock_us; }
void sleep_us(int64_t us) {
  if (us > 0) clock_us += us;
}
void mark_pacer::sleep_period(int64_t period_us) {
  sleep_us(period_us > 1000 ? period_us : 1000);
  mark = clock_us;
}
void fixed_pacer::sleep_step() {
  if (due > clock_us) clock_us = due;
  due += step;
}
int send_universe() {
  sends++;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FILE* quiet = std::freopen("/dev/null", "w", stdout);
  (void)quiet;
  if (size < 1) return 0;
  std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string command = take_line(rest);
  lum.verbose = data[0] & 1;
  lum.color_order = (data[0] & 2) ? take_line(rest) : std::string();
  std::vector<std::string> words = split_words(command);
  if (words.size() < 3) return 0;  // the command line asks for a function, a wait and a parameter
  for (const std::string& w : words)
    if (w.find('\0') != std::string::npos) return 0;  // no such command-line word

  std::memset(segment, 0, sizeof segment);
  std::memset(lum.expected, 0, sizeof lum.expected);
  lum.segment = segment;
  const std::string func_word = words[0], wait_word = words[1];
  std::vector<std::string> params(words.begin() + 2, words.end());
  const int func = std::atoi(func_word.c_str());
  if (func == 2) {
    write_playlist(rest);
    params.insert(params.begin(), playlist_path());
  }
  const int num = std::min(repeat_count(func_word.c_str()), 3);
  (void)run_function(func, num, func_word.c_str(), wait_word.c_str(), params);
  // What the segment holds is what the run expects to have sent.
  for (int ch = 1; ch <= lum_channels; ch++) check(shared_level(ch) == lum.expected[ch - 1]);
  std::fflush(stdout);
  return 0;
}
