// The controller's interface list (InterfacesList.xml).
//
// Read at start, the daemon's own entry added, the entries of switched-off
// controller processes removed, written back when it changed; later looked up
// by name to reach the controller's processes.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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

// Entries in file order; names are unique.
extern std::vector<ccu_interface> interface_list;

// Replaces the list by the entries of the file.
void parse_interfaces(const char* path);
// Writes the list to the file (through a temporary file and a rename); an
// empty list removes the file.
void write_interfaces(const char* path);
// 1 when added, 0 when refused (missing text or name already present).
int add_interface(const char* name, const char* proto, const char* host, uint32_t port, const char* path,
                  const char* info);
// 1 when appended, 0 when refused (no name or name already present).
int add_interface_list(const ccu_interface& entry);
// 1 when removed, 0 when absent.
int del_interface_list(const char* name);
// The entry of that name or nullptr.
ccu_interface* scan_interface_list(const char* name);

// Content between the first "<tag>" and the first "</tag>" after it; none when
// either is missing or the content is empty. No entities are decoded.
std::optional<std::string> get_xml_tag(std::string_view text, std::string_view tag);
std::optional<std::string> get_xml_tag(const char* text, const char* tag);

// 1 when the first start script of /etc/init.d whose name contains the service
// name begins with "exit", else 0.
int DevicesDisabled(const char* service);
// Removes the controller's cached device descriptions (/tmp/*hm_autoconf*).
void delete_autoconf();

// Start-up step on /usr/local/etc/config/InterfacesList.xml: read it, add the
// daemon's own entry "QovD" (ADD-INTERFACE), drop the entries of disabled
// controller processes and write it back when anything changed. Returns 1 when
// the file was rewritten, else 0.
int init_ccu_interfaces();
