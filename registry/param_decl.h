// The shared declarations behind the parameter records: one entry per
// distinct declaration (texts by reference, type, converted limits, hook),
// counted by the records that use it and freed with the last of them.
// Registry internal; families read declarations through the accessors of
// registry/param_rec.h.
#pragma once
#include <cstddef>
#include <cstdint>

#include "registry/param_rec.h"

// Id of the empty declaration: never freed, what a blank record points to.
constexpr uint32_t EMPTY_PARAM_DECL = 0;
constexpr uint32_t NO_PARAM_DECL = UINT32_MAX;

// The id of a declaration equal to d (made when there is none), with one
// more user counted; NO_PARAM_DECL when memory is short.
uint32_t acquire_param_decl(const param_decl& d);
// One user less; the declaration goes with the last.
void release_param_decl(uint32_t id);
const param_decl& param_decl_of(uint32_t id);
// Declarations in use, the empty one not counted.
size_t param_decls_in_use();
