// The index of qov sensor devices by frame letter and code.
#include "stick/qov_index.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "stick/qov_records.h"

namespace {

// Where a frame of each letter carries the device code, and how many of
// its digits are compared through the index (a longer code is checked in
// full by the device's own receiver).
struct code_place {
  char letter;
  int offset, digits;
};
constexpr code_place places[] = {{'E', 1, 4}, {'T', 1, 4}, {'H', 1, 4}, {'S', 3, 8}};
constexpr int LETTERS = sizeof places / sizeof places[0];

int place_of_letter(char letter) {
  for (int i = 0; i < LETTERS; i++)
    if (places[i].letter == letter) return i;
  return -1;
}

// The letter of the frames a type takes; -1 for a type that takes none
// (the FHT8v driver only sends).
int place_of_type(int type) {
  switch (type) {
    case 6: return place_of_letter('E');
    case 7: case 8: case 10: return place_of_letter('T');
    case 27: return place_of_letter('S');
    default: return is_hms_type(type) ? place_of_letter('H') : -1;
  }
}

// The digits as one number (codes compare case-sensitively, as the
// receivers compare them).
uint64_t code_key(const char* digits, int n) {
  uint64_t key = 0;
  std::memcpy(&key, digits, static_cast<size_t>(n));
  return key;
}

struct entry {
  uint32_t order;  // place in the device list
  device* dev;
};

struct letter_index {
  std::unordered_map<uint64_t, std::vector<entry>> by_code;
  std::vector<entry> any_code;  // HMS100 in TTY_ALL or LEARN
};

struct device_index {
  letter_index letters[LETTERS];
  bool stale = true;
  uint64_t generation = 0;  // grows with every rebuild
};
// Never destroyed: records freed at exit still mark it stale.
device_index& frames = *new device_index;

// An HMS100 that may take a frame of another house code.
bool takes_any_code(const device* dev) {
  const qov_hms* h = as_hms(const_cast<device*>(dev));
  return h && ((h->mode & HMS_LEARN) || (h->mode & HMS_MODE_MASK) == HMS_TTY_ALL);
}

void rebuild() {
  for (letter_index& l : frames.letters) {
    l.by_code.clear();
    l.any_code.clear();
  }
  uint32_t order = 0;
  for (device* dev = device_list; dev; dev = dev->next, order++) {
    if (!is_qov_device(dev)) continue;
    const int p = place_of_type(dev->type);
    if (p < 0) continue;
    letter_index& l = frames.letters[p];
    if (takes_any_code(dev)) {
      l.any_code.push_back({order, dev});
      continue;
    }
    // A code of another length matches no frame.
    const char* code = qov_code(dev);
    if (static_cast<int>(std::strlen(code)) != qov_code_digits(dev->type)) continue;
    l.by_code[code_key(code, places[p].digits)].push_back({order, dev});
  }
  frames.stale = false;
  frames.generation++;
}

// The devices of the line's code, none when the line is too short to carry one.
const std::vector<entry>* code_entries(const letter_index& l, const code_place& p, const char* line) {
  const auto end = static_cast<size_t>(p.offset + p.digits);
  if (strnlen(line, end) < end) return nullptr;
  const auto found = l.by_code.find(code_key(line + p.offset, p.digits));
  return found == l.by_code.end() ? nullptr : &found->second;
}

bool listed(const std::vector<entry>* entries, const device* dev) {
  return entries && std::any_of(entries->begin(), entries->end(), [dev](const entry& e) { return e.dev == dev; });
}

}  // namespace

void qov_index_stale() { frames.stale = true; }

void qov_for_line(const char* line, void (*take)(device* dev, void* context), void* context) {
  if (!line || !take) return;
  const int p = place_of_letter(line[0]);
  if (p < 0) return;
  if (frames.stale) rebuild();
  const std::vector<entry>* coded = code_entries(frames.letters[p], places[p], line);
  const std::vector<entry>& any = frames.letters[p].any_code;
  if (!coded && any.empty()) return;
  // The devices as they are now, merged into list order: what a device
  // does with the line may change the list or a code (and so the index).
  const size_t n = (coded ? coded->size() : 0) + any.size();
  std::array<device*, 8> few;
  std::vector<device*> many;
  if (n > few.size()) many.resize(n);
  device** devices = n > few.size() ? many.data() : few.data();
  size_t k = 0;
  auto a = any.begin();
  if (coded)
    for (const entry& e : *coded) {
      for (; a != any.end() && a->order < e.order; ++a) devices[k++] = a->dev;
      devices[k++] = e.dev;
    }
  for (; a != any.end(); ++a) devices[k++] = a->dev;

  const uint64_t generation = frames.generation;
  for (size_t i = 0; i < n; i++) {
    device* dev = devices[i];
    if (frames.stale || frames.generation != generation) {
      if (frames.stale) rebuild();
      const letter_index& now = frames.letters[p];
      if (!listed(code_entries(now, places[p], line), dev) && !listed(&now.any_code, dev)) continue;
    }
    take(dev, context);
  }
}
