// The AskSin filling-level sensor family (type 29): a capacitive level
// sensor heard as "A" frames of a stick. It reports a frequency; the family
// turns it into a filling level over the user's base points, acknowledges
// frames when asked to, and reports low battery and silence.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "registry/device.h"

struct serial_interface;

constexpr int ASKSIN_TYPE = 29;

// `flags` bits.
constexpr uint32_t ASKSIN_LEARN = 1;    // take the next frame's sender as CODE
constexpr uint32_t ASKSIN_CHECK = 2;    // CYCLIC_INFO_MSG
constexpr uint32_t ASKSIN_UNREACH = 4;  // UNREACH has been reported
constexpr uint32_t ASKSIN_ACK = 16;     // AUTO_ACK

// Silence after which UNREACH is reported, seconds.
constexpr int32_t ASKSIN_SILENCE = 10800;
// Number of base points: the parameter names hold two digits.
constexpr int ASKSIN_MIN_POINTS = 10, ASKSIN_MAX_POINTS = 99;
// An empty x or y of a base point.
constexpr int32_t ASKSIN_EMPTY = -1999999999;
// Shortest frame line.
constexpr size_t ASKSIN_FRAME_LEN = 35;

struct qov_asksin : device {
  char code[7] = "000000";  // CODE: the sensor's address, six hex characters
  uint32_t flags = 0;
  int32_t lastts = 0;       // time of the last accepted frame, 0 none
  char unit[20] = {};       // UNIT of FILLING_LEVEL (the parameter record points here)
  uint8_t last_counter = 0; // reading counter of the last frame with events (not stored)
  uint8_t lowbat = 0;
  int32_t freq = 0;         // FREQ, Hz
  uint16_t samples = 0;     // SAMPLES
  // `samples` pairs {x frequency, y level} in thousandths, sorted by x,
  // largest first, empty x last.
  std::vector<int32_t> sample_pairs;
  // BASEPT01, BASEPT02, ... ten bytes a point (the parameter records point here).
  std::vector<char> basept_names;
};

inline qov_asksin* as_asksin(device* dev) {
  if (!dev || dev->type != ASKSIN_TYPE || dev->serial < -999 || dev->serial > 999) return nullptr;
  return dynamic_cast<qov_asksin*>(dev);
}

// The family's clock; tests put their own in its place.
extern time_t (*asksin_clock)();

// Resizes the base points to the count (held to 10..99), every point empty
// when `clear_all`, else only the added ones; false (no points, and the
// bytes asked for in *bytes) when memory is short.
bool asksin_resize_points(qov_asksin* d, int64_t count, bool clear_all, int* bytes);
// Sorts the points by x, largest first.
void asksin_sort_points(qov_asksin* d);
// The level of the current frequency over the base points.
double asksin_filling_level(const qov_asksin* d);
// The frequency in Hz of the three frame bytes b0, b1, b2.
int32_t asksin_frequency(uint8_t b0, uint8_t b1, uint8_t b2);

void _generate_qov_asksin_description(device* dev, uint16_t channel, const char* address, const char* children);
void _sync_qov_asksin_paramsets(device* dev, uint16_t channel, int mode);
void _delete_qov_asksin_device(device* dev);
void _save_qov_asksin_paramset(device* dev, FILE* file);
int _load_qov_asksin_paramset(device* dev, FILE* file, std::string* line, const char* version);
void _list_qov_asksin_paramset(device* dev, int sock);
int _set_qov_asksin_parameter(device* dev, int16_t channel, const char* name, const char* value);
char* _get_qov_asksin_parameter(device* dev, int16_t channel, const char* name, char* out, int size);
void _check_qov_asksin_timer(device* dev, uint32_t run_index);
