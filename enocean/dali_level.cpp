// DALI arc power levels and percent: the logarithmic dimming curve with a
// step per level that makes common percentages come out even, and the way
// back; the parsing of DALI addresses.
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "enocean/dali_device.h"

namespace {

// Converts between DALI levels and percent and parses address texts. A level goes through the
// logarithmic curve and is rounded to the step its range has in the table; the way back uses the
// inverse formula, with fixed results for a few percentages the formula would miss. The ranges are
// inclusive and cover 1 to 254 without gaps, so a change to one bound needs its neighbour changed
// too.
struct step_range {
  int first, last;
  float step;
};

// The rounding step of the percent a level shows.
constexpr step_range steps[] = {
    {1, 42, 0.001f},    {43, 84, 0.01f},    {85, 85, 1},       {86, 110, 0.01f},   {111, 111, 1},
    {112, 125, 0.01f},  {126, 156, 0.1f},   {157, 157, 1},     {158, 160, 0.1f},   {161, 161, 1},
    {162, 169, 0.1f},   {170, 170, 1},      {171, 175, 0.1f},  {176, 176, 1},      {177, 178, 0.1f},
    {179, 179, 1},      {180, 184, 0.1f},   {185, 197, 0.5f},  {198, 198, 1},      {199, 207, 0.5f},
    {208, 213, 1},      {214, 214, 0.5f},   {215, 219, 1},     {220, 220, 10},     {221, 228, 1},
    {229, 229, 10},     {230, 234, 1},      {235, 235, 10},    {236, 254, 1},
};

float step_of(int level) {
  for (const auto& s : steps)
    if (level >= s.first && level <= s.last) return s.step;
  return 1;
}

}  // namespace

// Level 1 gives 0.1 and level 254 gives 100. Level 229 lies at about 50.5 on the curve; its step
// of 10 makes that 50.
float dali_level_to_percent(int level) {
  const float f = static_cast<float>(std::pow(10.0, (3.0 * level - 3.0) / 253.0) / 10.0);
  const float step = step_of(level);
  return std::trunc(f / step + 0.5f) * step;
}

float DALIstate2power(int level) {
  if (level <= 0) return 0;
  if (level > 253) return 100;
  return dali_level_to_percent(level);
}

uint8_t DALIpower2state(double p) {
  if (p >= 100) return 254;
  if (p <= 0) return 0;
  // Level 43 shows as 0.31 percent, but the formula below would turn 0.31 into 42. The cases for
  // 22, 28 and 34 percent likewise lift or lower the result by one so that the shown value leads
  // back to its level.
  if (std::trunc((200 * p + 0.5) * 0.5) == 31) return 43;
  const double tenths = std::trunc((20 * p + 0.5) * 0.5);
  if (tenths == 220) return 198;
  if (tenths == 280) return 208;
  if (tenths == 340) return 215;
  return static_cast<uint8_t>(static_cast<long>(std::trunc(84.333333 * std::log10(10 * p) + 1.5)) & 0xFF);
}

// Group numbers wrap at 16 and short addresses at 64: "G19" gives 64 + 3 = 67 and "70" gives 6.
// Null, empty and negative plain numbers give 0.
uint8_t ParseID(const char* text) {
  if (!text) return 0;
  const char* p = text;
  while (*p && std::isspace(static_cast<unsigned char>(*p))) p++;
  const char c = *p;
  if (c == 'B' || c == 'b') return DALI_BROADCAST;
  if (c == 'G' || c == 'g') {
    const long n = std::strtol(p + 1, nullptr, 10);
    return static_cast<uint8_t>(n < 0 ? DALI_GROUP : DALI_GROUP + (n & 15));
  }
  // One leading character that is neither sign nor digit is skipped, so "A12" reads as 12.
  if (c && c != '-' && c != '+' && !std::isdigit(static_cast<unsigned char>(c))) p++;
  const long n = std::strtol(p, nullptr, 10);
  return static_cast<uint8_t>(n < 0 ? 0 : n & 63);
}
