// RPC methods: the receivers of events and the controller's registration.
#pragma once
#include <optional>
#include <string>

// The id under which the controller's logic layer registered; none until then.
extern std::optional<std::string> rpc_ccuinit_identifier;

// Start-up: re-reads the receivers of events from their file.
void init_rpc_server();
