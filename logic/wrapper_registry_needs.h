// Registry services the wrapper family calls that are not in this tree yet;
// the declarations follow their owners' contracts.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

struct device;

// Asks the controller for the interface, type and datapoint list behind an
// address; clears the three texts first and fills them only when the
// controller names exactly the asked address.
void read_CCU_device_info(const char* host, uint16_t port, const device* dev, int32_t channel, const char* address,
                          std::optional<std::string>& interface, std::optional<std::string>& type,
                          std::optional<std::string>& datapoints);

// Empties the announced firmware text so that the device is announced to
// the controller again with its new description.
void reset_device_fw(device* dev);
