// Functions 3, 4 and 5: colour sequences on RGB groups (sunset, sunrise,
// colour-wheel fading), one level per step.
#include "lumfade/lumfade.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

// Runs a colour rule on groups of three channels until no group has more to do. Each pass of
// lum_rgb reads a group's shared levels, checks them, lets a step function move the colour and
// writes it back, then sends one packet for all groups. Step functions return true while
// unfinished; sunset and sunrise work from the levels alone, while fading also carries a phase and
// a cycle count between passes. The colour order gives each colour's offset from the base channel
// by its position in the text: GRB puts green at 0, red at 1 and blue at 2.
bool parse_color_order(const std::string& text, rgb_offsets& out) {
  int seen = 0;
  for (size_t i = 0; i < text.size() && seen != 7; ++i) {
    switch (toupper(static_cast<unsigned char>(text[i]))) {
      case 'R': out.r = static_cast<int>(i); seen |= 1; break;
      case 'G': out.g = static_cast<int>(i); seen |= 2; break;
      case 'B': out.b = static_cast<int>(i); seen |= 4; break;
    }
  }
  return seen == 7;
}

// Fades to black in stages chosen from the levels alone: red rises to at least green, blue goes
// out, green drops to a fifth of red, then both fall at about 5 to 1. From white, blue falls to 0,
// then green to 51. Next 255,51,0 becomes 254,50,0, and green holds until red steps down from 250.
bool sunset_step(rgb_group& c) {
  if (c.r < c.g) {
    c.r = std::min(c.r + 1, 255);
    c.b = std::max(c.b - 1, 0);
  } else if (c.b > 0) {
    c.b -= 1;
    if (c.r < 5 * c.g) c.r = std::min(c.r + 1, 255);
  } else if (c.g > c.r / 5) {
    c.g -= 1;
  } else {
    if (c.r % 5 == 0) c.g = std::max(c.g - 1, 0);
    c.r = std::max(c.r - 1, 0);
  }
  return c.r || c.g || c.b;
}

// Green lags behind red: up to red 25 it rises only on odd red values from 5 on, afterwards on
// every step. From black, green is 11 at red 25 and 241 when red reaches 255, and 14 more steps
// finish it. Blue is left alone.
bool sunrise_step(rgb_group& c) {
  c.r = std::min(c.r + 1, 255);
  if (c.r > 25 || (c.r % 2 == 1 && c.r >= 5)) c.g = std::min(c.g + 1, 255);
  return !(c.r == 255 && c.g == 255);
}

// Each phase moves one colour to its limit: from red through yellow, green, cyan, blue and magenta
// back to red. A cycle begun at 255,0,0 takes 6 times 255, or 1530, steps.
bool fading_step(rgb_group& c, int num) {
  switch (c.phase) {
    case 1:
      c.g = std::min(c.g + 1, 255);
      if (c.g == 255) c.phase = 2;
      break;
    case 2:
      c.r = std::max(c.r - 1, 0);
      if (c.r == 0) c.phase = 3;
      break;
    case 3:
      c.b = std::min(c.b + 1, 255);
      if (c.b == 255) c.phase = 4;
      break;
    case 4:
      c.g = std::max(c.g - 1, 0);
      if (c.g == 0) c.phase = 5;
      break;
    case 5:
      c.r = std::min(c.r + 1, 255);
      if (c.r == 255) c.phase = 6;
      break;
    case 6:
      c.b = std::max(c.b - 1, 0);
      // With num 2 the first cycle counts 1 and starts again at phase 1; the second counts 2 and
      // sets phase 0, which ends the rule.
      if (c.b == 0) c.phase = ++c.cycles < num ? 1 : 0;
      break;
  }
  return c.phase != 0;
}

namespace {

const char* const rgb_names[] = {"sunset", "sunrise", "fading"};

// The end colour of each rule, set at once when there is no step time.
void end_colour(int func, rgb_group& c) {
  if (func == 3) c.r = c.g = c.b = 0;
  if (func == 4) c.r = c.g = 255;
  if (func == 5) {
    c.r = 255;
    c.g = c.b = 0;
    c.phase = 0;
  }
}

bool check_base(int base, const rgb_offsets& off) {
  if (base < 1 || base > lum_channels - 2) {
    log_error("error channel[%d] must be from 1..%d!", base, lum_channels - 2);
    return false;
  }
  // Other characters in the colour order count as positions, so offsets can exceed 2. With "R.G.B"
  // blue lies 4 above the base, and base lum_channels - 3 is refused here although it passed the
  // first test.
  const struct { char name; int off; } colours[] = {{'R', off.r}, {'G', off.g}, {'B', off.b}};
  for (const auto& c : colours) {
    if (base + c.off > lum_channels) {
      log_error("error %c-channel[%d] must be from 1..%d!", c.name, base, lum_channels - c.off);
      return false;
    }
  }
  return true;
}

}  // namespace

int lum_rgb(int func, int num, int64_t wait_us, const std::vector<std::string>& words) {
  int wait_ms = static_cast<int>(wait_us / 1000);
  // func must be 3, 4 or 5, or the index leaves the table.
  const char* name = rgb_names[func - 3];
  if (func == 5) {
    printf("function[%d] - RGB %s num(%d) wait(%dms)\n", func, name, num, wait_ms);
    if (lum.verbose) log_info("RGB %s num=%d step=%dms", name, num, wait_ms);
  } else {
    printf("function[%d] - RGB %s wait(%dms)\n", func, name, wait_ms);
    if (lum.verbose) log_info("RGB %s step=%dms", name, wait_ms);
  }
  rgb_offsets off;
  if (!lum.color_order.empty() && !parse_color_order(lum.color_order, off)) {
    log_error("error -c %s - missing colors!", lum.color_order.c_str());
    return 1;
  }
  std::vector<int> bases;
  // A channel in two groups would be stepped by both rules, which can then
  // undo each other for ever (fading never completes its cycles).
  bool taken[lum_channels + 1] = {};
  for (const std::string& word : words) {
    int base = atoi(word.c_str());
    if (!check_base(base, off)) return 1;
    for (int ch : {base + off.r, base + off.g, base + off.b}) {
      if (taken[ch]) {
        log_error("error channel[%d] in two RGB groups!", ch);
        return 1;
      }
      taken[ch] = true;
    }
    clear_stop_flag(base + off.r);
    clear_stop_flag(base + off.g);
    clear_stop_flag(base + off.b);
    bases.push_back(base);
  }
  rgb_group state[lum_channels + 1];  // phase and cycles by base channel
  mark_pacer pace;
  for (;;) {
    bool running = false;
    std::string line = "send";
    for (int base : bases) {
      int rc = base + off.r, gc = base + off.g, bc = base + off.b;
      rgb_group& c = state[base];
      // Read afresh on each pass, so that check_channel can compare them with what this run last
      // wrote.
      c.r = shared_level(rc);
      c.g = shared_level(gc);
      c.b = shared_level(bc);
      if (check_channel(rc, c.r) || check_channel(gc, c.g) || check_channel(bc, c.b)) return 1;
      bool more = false;
      // Here more stays false, so the end colour is sent once and the loop ends.
      if (wait_us == 0)
        end_colour(func, c);
      else if (func == 3)
        more = sunset_step(c);
      else if (func == 4)
        more = sunrise_step(c);
      else
        more = fading_step(c, num);
      running = running || more;
      set_level(rc, c.r);
      set_level(gc, c.g);
      set_level(bc, c.b);
      if (lum.verbose) {
        char item[64];
        snprintf(item, sizeof item, " %hd:%hd %hd:%hd %hd:%hd", static_cast<short>(rc),
                 static_cast<short>(c.r), static_cast<short>(gc), static_cast<short>(c.g),
                 static_cast<short>(bc), static_cast<short>(c.b));
        line += item;
      }
    }
    if (lum.verbose) log_info("%s", line.c_str());
    if (send_universe()) return 1;
    if (!running) return 0;
    pace.sleep_period(wait_us);
  }
}
