// The factory's table of families: one constructor per device type, filled
// once at start-up (daemon/families.cpp). The registry knows which types have
// a family; what builds their records is the families' business.
#pragma once
#include <cstdint>

struct device;

// A family's constructor as the factory calls it: a new record with its
// device head first (slots, version and channels filled), or none. flag: the
// weather family's setting from the creation page; control: sub-model option;
// options: the creation form's query text ("key=value&...").
using device_constructor = device* (*)(int16_t type, int32_t serial, int flag, const char* control,
                                       const char* options);

constexpr int DEVICE_TYPE_COUNT = 256;
extern device_constructor device_constructors[DEVICE_TYPE_COUNT];

// True for the types that belong to a family: 1 to 16, 18 to 20, 25 to 40, 90
// and 91. Every other type is unsupported and gets a bare head.
bool is_family_type(int32_t type);
// True once at least one family constructor is installed.
bool families_installed();
