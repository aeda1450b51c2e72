// Pieces shared by the read-out files of the system family.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>

#include "core/log.h"
#include "logic/system_records.h"

namespace system_values_detail {

inline bool is(const char* name, const char* wanted) { return std::strcmp(name, wanted) == 0; }
// printf into a short text (at most 63 characters).
std::string fmt(const char* format, ...) QOV_PRINTF(1, 2);
// "1" or "0".
std::string bit(bool on);
// calc_level printed with "%.5f".
std::string level_text(uint32_t value, uint32_t maximum);
// A name of the prefix and one digit 1..9; the digit in n.
bool is_numbered(const char* name, const char* prefix, int& n);

// The read-out of kinds 1 and 4.
std::string command_value(sys_cmd_rec* c, int16_t channel, const char* name);

}  // namespace system_values_detail
