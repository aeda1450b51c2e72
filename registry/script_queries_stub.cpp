// Neutral bodies until the script queries land.
#include "registry/script_queries.h"

std::optional<std::string> query_CCU_latlong(const char*, uint16_t) { return std::nullopt; }
