// The paramset store: every device with its family's settings across restarts.
#pragma once
#include <cstdint>

// Reads the store at start and re-creates every device; restores `automount`.
void load_current_paramsets();
// Writes the store. Flags: 0 periodic, bit 0 copy when AUTOSAVE is on, bit 1
// the same and remove the temporary file, bit 2 copy whatever AUTOSAVE says.
void save_current_paramsets(int flags);
// Arms the save trigger: source 1 device value, 2 learn event, 3 save button.
void trigger_saveparamset(uint16_t type, uint32_t serial, int16_t channel, uint32_t time, uint16_t source);
