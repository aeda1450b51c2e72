// Neutral bodies until the paramset store lands.
#include "registry/paramset_store.h"

void load_current_paramsets() {}
void save_current_paramsets(int) {}
void trigger_saveparamset(uint16_t, uint32_t, int16_t, uint32_t, uint16_t) {}
