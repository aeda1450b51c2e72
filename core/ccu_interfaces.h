// The controller's interface list (InterfacesList.xml).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ccu_interface {
  std::string name;
  std::string url;
  std::string info;
  std::string proto;
  std::string host;
  uint16_t port = 0;
  std::optional<std::string> path;  // none when the url ends with the host
};

extern std::vector<ccu_interface> interface_list;

void parse_interfaces(const char* path);
void write_interfaces(const char* path);
int add_interface(const char* name, const char* proto, const char* host, uint32_t port, const char* path,
                  const char* info);
int add_interface_list(const ccu_interface& entry);
int del_interface_list(const char* name);
ccu_interface* scan_interface_list(const char* name);
int DevicesDisabled(const char* service);
