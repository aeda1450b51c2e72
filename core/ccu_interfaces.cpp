// Neutral bodies until the interface list lands.
#include "core/ccu_interfaces.h"

std::vector<ccu_interface> interface_list;

void parse_interfaces(const char*) {}
void write_interfaces(const char*) {}
int add_interface(const char*, const char*, const char*, uint32_t, const char*, const char*) { return 0; }
int add_interface_list(const ccu_interface&) { return 0; }
int del_interface_list(const char*) { return 0; }
ccu_interface* scan_interface_list(const char*) { return nullptr; }
int DevicesDisabled(const char*) { return 0; }
