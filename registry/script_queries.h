// Script queries of the controller's data: what the main loop uses.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

// The controller's "latitude:longitude", or none.
std::optional<std::string> query_CCU_latlong(const char* host, uint16_t port);
