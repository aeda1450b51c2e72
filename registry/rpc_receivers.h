// Receivers of events: the processes that registered with "init", kept in
// registration order and in the receiver file across restarts.
#pragma once
#include <cstdint>
#include <list>
#include <string>

#include "registry/rpc_methods.h"

struct rpc_receiver {
  std::string id;
  std::string url;
  std::string host;   // between "://" and the next ':'
  int32_t port = 0;   // the number behind that ':'
  uint8_t failures = 0;  // consecutive failed deliveries
  uint32_t reserved = 0;
};

// Registered receivers, in registration order.
extern std::list<rpc_receiver> init_list;

// One line per receiver: url, a tab, id.
inline constexpr const char* RECEIVER_FILE = "/var/QOVD.handlers";
// Field limits when the file is read back.
inline constexpr size_t RECEIVER_URL_MAX = 69;
inline constexpr size_t RECEIVER_ID_MAX = 19;

// Receivers registered at most: the controller has a handful of processes.
// A further init of a new url is refused as one the daemon does not
// support; the logic layer's own url is always taken.
inline constexpr size_t RPC_RECEIVER_LIMIT = 32;

// Registers, changes or removes the receiver of that url; also sets or
// clears rpc_ccuinit_identifier for the logic layer's url. A url without
// "bin", or a url or id holding a control character, is refused, and so is
// a new url while RPC_RECEIVER_LIMIT receivers are registered.
void update_init(const char* url, const char* id);
// init (url, id): update_init, the receiver file rewritten, the empty string
// answered on currentfd.
void process_init(const char* url, const char* id);
// Hands every line of the receiver file to update_init.
void get_existing_rpcids();
// Writes the receiver list ("%s\t%s\n", url and id) to a file (a system
// path, through sys_path) unless it holds that list already; a failure is
// silent.
void save_rpc_init(const char* path);
// True when the receiver is the controller's logic layer (host HM-HOST, port
// of the logic layer).
bool is_logic_layer(const rpc_receiver& r);
