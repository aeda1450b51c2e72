// Shared pieces of the calls to the controller.
#pragma once
#include <cstdint>
#include <string>

// Starts the request `method` to the logic layer in rpc_buffer: the method
// name, the parameter count and, as the first parameter, the id under which
// the logic layer registered (rpc_ccuinit_identifier). The caller adds the
// other parameters_count - 1 parameters.
void start_logic_request(const char* method, uint32_t parameters_count);

// "QOV%02d%05d".
std::string device_address(int32_t type, int32_t serial);
