// A test family that uses the parameter and store slots the way a real
// family does: it declares MASTER parameters on channel 0 and VALUES
// parameters on its channels (one of each type), describes its channels,
// sets and reads values, and writes and reads its own store lines. Header
// only, so that the benchmark can use it without the test framework.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "registry/descriptions.h"
#include "registry/device.h"
#include "registry/paramset_store.h"

// Keeps a family's parameters in plain members and counts the registry's calls, so that a test can
// compare both directly. add_store_test_device connects the functions below to the device's slots
// and lists it. Values come in through the setter or the loader and go out through the getter or
// the saver; saver and loader have to agree on the line format. The per-channel arrays are indexed
// by channel number, with index 0 taking channels outside 1 to 2. store_test_factory lets the
// store loader create these devices from their headers.
struct store_test_device : device {
  // MASTER (channel 0).
  int32_t number = 0;
  float factor = 0;
  int enabled = 0;
  int32_t mode = 0;
  std::string label;
  std::string pass;
  // VALUES (channels 1..2).
  int state[3] = {};
  float level[3] = {};
  int32_t counter[3] = {};
  std::string text[3];
  int32_t select[3] = {};
  // What the registry asked of the family.
  int set_calls = 0;
  int get_calls = 0;
  int press_calls = 0;
  // Counts loader calls made without a file or line, which read nothing.
  int finishing_loads = 0;
  int syncs = 0;
};

// The cast is unchecked: pass only devices created as store_test_device, since any other record
// would be accessed beyond its real type.
inline store_test_device* as_store_test(device* d) { return static_cast<store_test_device*>(d); }

// Channel descriptions: channel n, or all of them for 99.
inline void _generate_store_test_description(device* dev, uint16_t channel, const char* address,
                                              const char*) {
  for (int n = 1; n <= dev->channels; n++) {
    // On a device with two channels, 99 gives two descriptions, 2 gives one, and 0 or 3 gives
    // none.
    if (channel != 99 && channel != n) continue;
    const std::string a = std::string(address) + ":" + std::to_string(n);
    put_device_description(1, a.c_str(), 1, 1, static_cast<uint8_t>(n), "MV", address, "",
                           "SWITCH", dev);
  }
}

// Ignores the requested channel and declares the whole set on each call, so syncs counts calls and
// not channels.
inline void _sync_store_test_paramsets(device* dev, uint16_t, int) {
  as_store_test(dev)->syncs++;
  set_device_paramset(dev, 0, PS_MASTER, "NUMBER", DP_INTEGER, nullptr, 3, 1, "0", "100", "7",
                      nullptr, nullptr);
  set_device_paramset(dev, 0, PS_MASTER, "FACTOR", DP_FLOAT, nullptr, 3, 1, "0.5", "2.5", "1.0",
                      "s", nullptr);
  set_device_paramset(dev, 0, PS_MASTER, "ENABLED", DP_BOOL, nullptr, 3, 1, nullptr, nullptr, "1",
                      nullptr, nullptr);
  set_device_paramset(dev, 0, PS_MASTER, "LABEL", DP_STRING, nullptr, 3, 1, "", "", "none",
                      nullptr, nullptr);
  set_device_paramset(dev, 0, PS_MASTER, "MODE", DP_ENUM, nullptr, 3, 1, "0", "2", "0", nullptr,
                      "|off|on|auto");
  set_device_paramset(dev, 0, PS_MASTER, "PASS", DP_STRING, nullptr, 3, 1, "", "", "", nullptr,
                      nullptr);
  for (uint16_t ch = 1; ch <= static_cast<uint16_t>(dev->channels); ch++) {
    set_device_paramset(dev, ch, PS_VALUES, "STATE", DP_BOOL, "SWITCH.STATE", 7, 1, nullptr,
                        nullptr, "0", nullptr, nullptr);
    set_device_paramset(dev, ch, PS_VALUES, "LEVEL", DP_FLOAT, "DIMMER.LEVEL", 7, 1, "0.0", "1.0",
                        "0.0", "100%", nullptr);
    // The setter has no branch for COUNTER: its value changes only when a test writes the member
    // or a CH line is loaded.
    set_device_paramset(dev, ch, PS_VALUES, "COUNTER", DP_INTEGER, nullptr, 5, 1, "0", "1000",
                        "0", nullptr, nullptr);
    set_device_paramset(dev, ch, PS_VALUES, "TEXT", DP_STRING, nullptr, 3, 1, nullptr, nullptr,
                        nullptr, nullptr, nullptr);
    set_device_paramset(dev, ch, PS_VALUES, "PRESS", DP_ACTION, nullptr, 2, 1, nullptr, nullptr,
                        nullptr, nullptr, nullptr);
    set_device_paramset(dev, ch, PS_VALUES, "SELECT", DP_ENUM, nullptr, 3, 1, "0", "2", "0",
                        nullptr, "a,b,c");
  }
}

inline int _set_store_test_parameter(device* dev, int16_t channel, const char* name,
                                     const char* value) {
  store_test_device* d = as_store_test(dev);
  d->set_calls++;
  // Channel 0, 3 or a negative one falls back to index 0, which keeps the access inside the
  // arrays. The saver starts at channel 1, so what lands there is not stored.
  const int ch = channel >= 1 && channel <= 2 ? channel : 0;
  const std::string n = name;
  if (n == "NUMBER") d->number = std::atoi(value);
  else if (n == "FACTOR") d->factor = std::strtof(value, nullptr);
  else if (n == "ENABLED") d->enabled = std::atoi(value);
  else if (n == "MODE") d->mode = std::atoi(value);
  else if (n == "LABEL") d->label = value;
  else if (n == "PASS") d->pass = value;
  else if (n == "STATE") d->state[ch] = std::atoi(value);
  else if (n == "LEVEL") d->level[ch] = std::strtof(value, nullptr);
  else if (n == "TEXT") d->text[ch] = value;
  else if (n == "SELECT") d->select[ch] = std::atoi(value);
  else if (n == "PRESS") d->press_calls++;
  // An unknown name also returns 0 and is still counted in set_calls.
  return 0;
}

inline char* _get_store_test_parameter(device* dev, int16_t channel, const char* name,
                                       char* buffer, int size) {
  store_test_device* d = as_store_test(dev);
  d->get_calls++;
  const int ch = channel >= 1 && channel <= 2 ? channel : 0;
  const std::string n = name;
  // size counts the characters without the terminator, so the buffer must hold size + 1 bytes.
  // With size 10, up to 10 characters and the final null are written, and longer text is cut.
  const size_t len = static_cast<size_t>(size) + 1;
  if (n == "NUMBER") std::snprintf(buffer, len, "%d", d->number);
  else if (n == "FACTOR") std::snprintf(buffer, len, "%f", static_cast<double>(d->factor));
  else if (n == "ENABLED") std::snprintf(buffer, len, "%d", d->enabled);
  else if (n == "MODE") std::snprintf(buffer, len, "%d", d->mode);
  else if (n == "LABEL") std::snprintf(buffer, len, "%s", d->label.c_str());
  else if (n == "PASS") std::snprintf(buffer, len, "%s", d->pass.c_str());
  else if (n == "STATE") std::snprintf(buffer, len, "%d", d->state[ch]);
  else if (n == "LEVEL") std::snprintf(buffer, len, "%f", static_cast<double>(d->level[ch]));
  else if (n == "COUNTER") std::snprintf(buffer, len, "%d", d->counter[ch]);
  else if (n == "TEXT") std::snprintf(buffer, len, "%s", d->text[ch].c_str());
  else if (n == "SELECT") std::snprintf(buffer, len, "%d", d->select[ch]);
  // For a name without a branch, such as PRESS, the buffer is returned as the caller left it.
  return buffer;
}

// Store lines: " TEST number factor enabled mode", then " LABEL text" and
// " PASS text" (texts to the end of the line, escaped), and " CH n state
// level counter select" plus " TEXT n text" per channel.
inline void _save_store_test_paramset(device* dev, FILE* file) {
  store_test_device* d = as_store_test(dev);
  // Three decimals are kept, so a factor of 0.12345 is stored as 0.123 and comes back as that.
  std::fprintf(file, " TEST %d %.3f %d %d\n", d->number, static_cast<double>(d->factor),
               d->enabled, d->mode);
  // Texts are escaped because a raw line end would split the record, and the loader could take the
  // second part for the next device's header.
  std::fprintf(file, " LABEL %s\n", store_escape_text(d->label).c_str());
  std::fprintf(file, " PASS %s\n", store_escape_text(d->pass).c_str());
  // The second bound protects the arrays if a test raises channels above 2.
  for (int ch = 1; ch <= dev->channels && ch <= 2; ch++) {
    std::fprintf(file, " CH %d %d %.3f %d %d\n", ch, d->state[ch],
                 static_cast<double>(d->level[ch]), d->counter[ch], d->select[ch]);
    std::fprintf(file, " TEXT %d %s\n", ch, store_escape_text(d->text[ch]).c_str());
  }
}

// The rest of the line after "KEY " without its line end.
inline std::string store_test_rest(const std::string& line, size_t from) {
  std::string s = from < line.size() ? line.substr(from) : std::string();
  // The line end has to go before unescaping. A text that itself ends in a line end is stored with
  // it escaped, and stripping afterwards would remove that character instead.
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return store_unescape_text(s);
}

// Reads this device's lines until one that does not start with a blank or control character. It
// then returns 1 and leaves that line in *line for the caller, as it is already consumed from the
// file. At the end of the file it returns 0 with *line empty. Lines that match no pattern are
// skipped.
inline int _load_store_test_paramset(device* dev, FILE* file, std::string* line, const char*) {
  store_test_device* d = as_store_test(dev);
  if (!file || !line) {
    d->finishing_loads++;
    return 0;
  }
  while (read_paramset_line(file, *line)) {
    const std::string& l = *line;
    // The cast matters where char is signed: a byte of 0x80 or more would compare as negative and
    // pass for an indented line.
    if (l.empty() || static_cast<unsigned char>(l[0]) > 32) return 1;  // the next header
    int ch = 0, state = 0, counter = 0, select = 0;
    double level = 0, factor = 0;
    // A TEXT line fails here at its X, before the first conversion, so trying this pattern first
    // does not disturb the device's fields.
    if (std::sscanf(l.c_str(), " TEST %d %lf %d %d", &d->number, &factor, &d->enabled, &d->mode) ==
        4) {
      d->factor = static_cast<float>(factor);
    } else if (l.compare(0, 7, " LABEL ") == 0) {
      d->label = store_test_rest(l, 7);
    } else if (l.compare(0, 6, " PASS ") == 0) {
      d->pass = store_test_rest(l, 6);
    } else if (std::sscanf(l.c_str(), " CH %d %d %lf %d %d", &ch, &state, &level, &counter,
                           &select) == 5 &&
               ch >= 1 && ch <= 2) {
      d->state[ch] = state;
      d->level[ch] = static_cast<float>(level);
      d->counter[ch] = counter;
      d->select[ch] = select;
    } else if (std::sscanf(l.c_str(), " TEXT %d", &ch) == 1 && ch >= 1 && ch <= 2) {
      // Position 6 is the first digit of the channel. In " TEXT 1 abc" the search finds the blank
      // at 7 and the text starts at 8; blanks inside the text are kept.
      const size_t at = l.find(' ', 6);
      d->text[ch] = at == std::string::npos ? std::string() : store_test_rest(l, at + 1);
    }
  }
  line->clear();
  return 0;
}

// Slots, version and channels are filled in before listing, so the registry gets a complete
// record. The returned pointer is valid until the device is deleted, for example by
// clear_device_list.
inline device* add_store_test_device(int32_t type, int32_t serial) {
  auto* d = new store_test_device();
  d->_generate_description = _generate_store_test_description;
  d->_sync_paramsets = _sync_store_test_paramsets;
  d->_save_paramset = _save_store_test_paramset;
  d->_load_paramset = _load_store_test_paramset;
  d->_set_parameter = _set_store_test_parameter;
  d->_get_parameter = _get_store_test_parameter;
  d->version = "1.6";
  d->channels = 2;
  internal_list_device(d, type, serial);
  return d;
}

// The loader's creation call with the test family registered for the types
// 28 and 90; every other type goes to the real factory.
inline device* store_test_factory(int32_t type, int32_t serial, const char* base, int flag,
                                  const char* control, const char* options) {
  // Creates the record only if it is not listed yet, so loading a header twice adds no second
  // device. The real factory is then called for these types too, with the same type and serial,
  // and receives the base, flag, control and options.
  if ((type == 28 || type == 90) && !internal_find_device(type, serial))
    add_store_test_device(type, serial);
  return internal_add_device(type, serial, base, flag, control, options);
}
