// Neutral bodies until the RPC methods land.
#include "registry/rpc_methods.h"

std::optional<std::string> rpc_ccuinit_identifier;

void init_rpc_server() {}
