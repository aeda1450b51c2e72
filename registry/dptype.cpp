// The names of the parameter type codes.
#include "registry/param_rec.h"

const char* const dptype[DPTYPE_COUNT] = {"INTEGER", "FLOAT", "BOOL", "STRING", "ACTION", "ENUM"};

const char* dptype_name(uint32_t code) { return code < DPTYPE_COUNT ? dptype[code] : ""; }
