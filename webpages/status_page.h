// The status page: 15 (full) and 17 (short). The frame with its refresh and
// address choice, and the body's sections, each in a file of its own.
#pragma once
#include <cstdint>
#include <string>

#include "webpages/page_server.h"

// The short form's refresh seconds and the address filter (bit 1 addresses
// no device claimed, bit 2 those a device claimed; 0 counts as both), kept
// between requests.
extern uint16_t status_refresh;
extern uint16_t status_filter;

void answer_status_page(const page_call& call, int m);
void dump_status_txt(const page_call& call, int m);
void dump_status_ts(const page_call& call, bool full, uint16_t filter);

// Sections of the body.
void write_status_interfaces(int sock);           // terminal form and every port
void write_status_controller(const page_call& call);  // the link to the controller and who asked for events
void write_status_uptimes(int sock);              // the daemon's and the controller's uptime
void write_status_system(int sock);               // memory, CPU, kernel, processes, location, duty cycle, children, files systems
void write_status_internals(int sock);            // handler table and firmware counts (INTERNAL)
void write_status_mac(int sock);                  // the controller's network address
void write_status_files(const page_call& call);   // controller database, store, logs
void write_status_access(int sock);               // ACCESS-RPC
void dump_current_paramset_ts(int sock);          // the configuration lines
void write_status_tty_settings(int sock);         // the TTY settings
void write_status_devices(int sock);              // every device's settings and the LOGIT rules
void write_status_addresses(int sock, uint16_t filter);  // the address list

// The type names of the ports and settings ("?%d?" for others).
std::string interface_type_name(int type);
