// The shared definitions behind the parameter records: one entry per
// distinct declaration (texts by reference, type, converted limits, hook),
// counted by the records that use it and freed with the last of them.
// Registry internal; families read definitions through the accessors of
// registry/param_rec.h.
#pragma once
#include <cstddef>
#include <cstdint>

#include "registry/param_rec.h"

// Id of the empty definition: never freed, what a blank record points to.
constexpr uint32_t EMPTY_PARAM_DEF = 0;
constexpr uint32_t NO_PARAM_DEF = UINT32_MAX;

// The id of a definition equal to d (made when there is none), with one
// more user counted; NO_PARAM_DEF when memory is short.
uint32_t acquire_param_def(const param_spec& d);
// One user less; the definition goes with the last.
void release_param_def(uint32_t id);
const param_spec& param_def_of(uint32_t id);
// Definitions in use, the empty one not counted.
size_t param_defs_in_use();
