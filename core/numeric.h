// Numeric building blocks shared by the device families: controller step,
// table interpolation, quantising and rounding, dew point, the FS20 time
// code, blind run times, version comparison, qsort comparators and the
// Internet checksum. Fractional values cross as scaled integers where noted.
#pragma once
#include <cstdint>

// Marker of an unused table point in interpolation tables.
constexpr int32_t INTERPOLATE_MARK = 1999999999;

// One PI(D) step in percent of the output range; integral and previous
// proportional term are kept by the caller (either may be none). xp 0 gives
// two-point control. min and max in hundredths of a percent; returns the
// output in percent, min/100 + y * (max - min)/10000 for y in 0..100.
float pid_controller(float* integral, float* previous, int tz, float xp, int tn, int tv, float x, float w,
                     uint16_t min, uint16_t max);

// Linear interpolation over n (x, y) pairs in thousandths; descending non-zero
// for a table of falling x. Held at the ends; x itself where no usable point.
float interpolate(uint16_t n, const int32_t* table, uint8_t descending, float x);

// value snapped to b within the hysteresis band of a move from a to b, then
// rounded to a multiple of step.
float hyst_calc(float a, float b, float value, float step);
// value rounded half up to a multiple of step*n (step when n is 0), held in
// [0, max] when max > 0.
float round_pival(float value, int n, float step, float max);
// mul*value rounded to a multiple of step, halves away from zero.
int round_float2int(float value, int mul, int step);
// value rounded to a multiple of step, halves away from zero.
int round_int2int(int value, int step);
int force_range_int(int value, int lo, int hi);

// Dew point (hundredths of a degree) and absolute humidity (hundredths of
// g/m3) from t in hundredths of a degree and rh in hundredths of a percent.
void calc_tp_m3(int t, int rh, int* dew_point, int* abs_humidity);
// The same with the mixing ratio in hundredths of g/kg (at 1013.2 hPa).
void calc_tp_kg(int t, int rh, int* dew_point, int* mixing_ratio);

// FS20 time code e*16+m standing for m * 2^e * 0.25 s (0 to 0xCF).
uint8_t time_FS20(double seconds);
float FS20_time(int16_t code);

// Blind run: positions in percent, run time in tenths of a second, travel
// times of a full run in seconds. Returns 1 towards 100, 2 towards 0, 0 none.
int calculate_blindparams(int* target, int* runtime, int current, int swap, int time_a, int time_b);

// Dotted versions field by field: 1, 0 or -1; a missing field counts as -1.
int compare_version(const char* a, const char* b);

// qsort comparators on the first field of each element; 0 for a none address.
int sort_int_up(const void* a, const void* b);
int sort_int_down(const void* a, const void* b);
int sort_float_up(const void* a, const void* b);
int sort_ushort_up(const void* a, const void* b);

// Internet checksum (ones' complement of the 16-bit little-endian word sum).
uint16_t checksum(const void* bytes, int n);
