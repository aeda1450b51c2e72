// Virtual logic device families: the constructors the registry's factory
// calls. Each returns a new record with its device head first (slots,
// version and channels filled), or none.
#pragma once
#include <cstdint>

struct device;

// System devices (type 28). control: channel type of kind 1; options: the
// creation form's query text (CHANNELS, MODE, CMD_EXEC), none when loaded.
device* add_system_device(int16_t type, int32_t number, const char* control, const char* options);
// Wrapper devices (type 90), kinds 0..3.
device* add_wrapper_device(int16_t type, int32_t number);
// Celvano messaging and webcam devices (type 91); control is not used.
device* add_celvano_device(int16_t type, int32_t number, const char* control);
