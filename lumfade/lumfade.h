// lumfade: Art-Net DMX dimmer for one universe of one node.
//
// Runs on the same universe share its levels through one System V segment
// per node address and universe (a ready-to-send OpDmx packet plus a stop
// bitmap); the levels are kept across restarts in a level file in /tmp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <netinet/in.h>

constexpr int lum_channels = 512;
constexpr int lum_port = 6454;
constexpr int lum_packet_size = 530;   // bytes 0..529 are sent
constexpr int lum_segment_size = 594;  // packet plus the stop bitmap
constexpr int lum_data_offset = 18;    // level of channel n at 17 + n
constexpr int lum_stop_offset = 530;

// State of one run.
struct lumfade_state {
  int verbose = 0;
  std::string color_order;  // text of -c, empty when not given
  sockaddr_in s_addr{};
  std::string ip;           // dotted node address
  int sock = -1;
  uint8_t* segment = nullptr;
  uint8_t expected[lum_channels] = {};
  bool written[lum_channels] = {};  // channels this run has set
  std::string level_file;
};
extern lumfade_state lum;

// Whole program: options, start-up, the function, the exit sequence.
int lumfade_main(int argc, char** argv);
// The repeat count of a "<func>:<num>" word, at least 1.
int repeat_count(const char* func_word);
// Runs function func (0 for the "r" and "w" words) with its words; 0 done, 1 failed.
int run_function(int func, int num, const char* func_word, const char* wait_word,
                 const std::vector<std::string>& words);

// Output (lumfade_log.cpp).
void log_error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void log_info(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Universe segment, level file and sending (lumfade_universe.cpp).
std::string level_file_path(const std::string& ip, int universe);
int open_universe(int universe);  // 0 done, 1 failed (logged)
void save_levels();
void close_universe();
uint8_t shared_level(int channel);
void set_level(int channel, int level);  // segment and expected levels
void clear_stop_flag(int channel);
void set_stop_flag(int channel, int on);
bool stop_flag(int channel);
int check_channel(int channel, int level);
int send_universe();  // 0 sent, 1 failed (logged)

// Pacing (lumfade_pace.cpp); times in microseconds.
int64_t now_us();
void sleep_us(int64_t us);
struct mark_pacer {
  int64_t mark;
  mark_pacer() : mark(now_us()) {}
  void sleep_period(int64_t period_us);  // rest of the period since the mark
};
struct fixed_pacer {
  int64_t due;
  int64_t step;
  explicit fixed_pacer(int64_t step_us) : due(now_us() + step_us), step(step_us) {}
  void sleep_step();  // until the next due time
};

// Small helpers shared by the functions (lumfade_words.cpp).
int clamp_level(long v);
long random_between(long lo, long hi);  // uniform lo..hi, lo when hi <= lo
int64_t random_time_us(int t1_ms, int t2_ms);
int64_t step_for(int64_t ramp_us, int diff);  // ramp / diff rounded, >= 10 ms
// Channel and the numbers after its colons ("12:40:80"), the numbers kept
// within +-1e9 so that ranges over them cannot overflow.
struct channel_word {
  int channel = 0;
  int values = 0;  // numbers present after colons (0, 1 or 2)
  bool colon = false;
  long a = 0, b = 0;
};
channel_word parse_channel_word(const char* word);

// The functions (1..8, r, w); words are the func-params.
int lum_read(const std::vector<std::string>& words);
int lum_write();
int lum_stop(const std::vector<std::string>& words);
int lum_dimto(int64_t wait_us, const std::vector<std::string>& words);
int lum_dimto_time(const char* wait_word, const std::vector<std::string>& words);
int lum_playlist(int num, int64_t wait_us, const std::vector<std::string>& words);
int lum_rgb(int func, int num, int64_t wait_us, const std::vector<std::string>& words);
int lum_random(int num, const char* wait_word, const std::vector<std::string>& words);

// Ramp of a channel list from start to target levels over ramp_us.
int dim_ramp(const int16_t* list, int count, const uint8_t* start, const uint8_t* target,
             int64_t ramp_us, int64_t step_us);

// Playlist line with $n$ replaced by the n-th extra parameter.
std::string substitute_params(const std::string& line, const std::vector<std::string>& params);

// Colour offsets of the RGB groups; false when -c lacks a colour.
struct rgb_offsets {
  int r = 0, g = 1, b = 2;
};
bool parse_color_order(const std::string& text, rgb_offsets& out);

// One step of a colour rule on one group; returns whether it keeps running.
struct rgb_group {
  int r = 0, g = 0, b = 0;
  int phase = 1, cycles = 0;
};
bool sunset_step(rgb_group& c);
bool sunrise_step(rgb_group& c);
bool fading_step(rgb_group& c, int num);
