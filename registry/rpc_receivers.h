// Receivers of events: the processes that registered with "init", kept in
// registration order and in the receiver file across restarts.
#pragma once
#include <cstdint>
#include <deque>
#include <list>
#include <string>
#include <vector>

#include "registry/events.h"
#include "registry/rpc_methods.h"

struct rpc_receiver {
  std::string id;
  std::string url;
  std::string host;   // between "://" (or the user-info's '@') and the next ':'
  int32_t port = 0;   // the number behind that ':'
  uint8_t failures = 0;  // consecutive failed deliveries
  uint32_t reserved = 0;
  // Delivery while the main loop serves it (registry/event_send.cpp): the
  // events waiting, oldest first; the connection under way (0: none); a
  // multicall that could not be written, sent again on the next turn.
  uint64_t key = 0;  // names the receiver to its deliveries; never reused
  std::deque<rpc_event> waiting;
  uint64_t delivery = 0;
  std::vector<unsigned char> resend;
  bool overflowed = false;  // the queue dropped events since it was last empty
  bool hex_dump = false;    // a waiting event was sent with a hex dump asked for
};

// Registered receivers, in registration order.
extern std::list<rpc_receiver> init_list;

// One line per receiver: url, a tab, id. The urls are kept whole (they may
// carry credentials, which logs and pages never show), so only the daemon's
// user may read the file: mode 0600.
inline constexpr const char* RECEIVER_FILE = "/var/QOVD.handlers";
// Field limits when the file is read back.
inline constexpr size_t RECEIVER_URL_MAX = 69;
inline constexpr size_t RECEIVER_ID_MAX = 19;

// Receivers registered at most: the controller has a handful of processes.
// A further init of a new url is refused as one the daemon does not
// support; the logic layer's own url is always taken, as one receiver more.
inline constexpr size_t RPC_RECEIVER_LIMIT = 32;

// Registers, changes or removes the receiver of that url; also sets or
// clears rpc_ccuinit_identifier for the logic layer's url. A url without
// "bin", or a url or id holding a control character, is refused, and so is
// a new url while RPC_RECEIVER_LIMIT receivers are registered.
void update_init(const char* url, const char* id);
// init (url, id): update_init, the receiver file rewritten, the empty string
// answered on currentfd.
void process_init(const char* url, const char* id);
// Hands every line of the receiver file to update_init; a file readable by
// others (from an earlier version) is made 0600.
void get_existing_rpcids();
// Writes the receiver list ("%s\t%s\n", url and id) to a file (a system
// path, through sys_path), mode 0600, unless it holds that list already
// with that mode; a failure is silent.
void save_rpc_init(const char* path);
// Closes the receiver's delivery under way and drops its waiting events
// (the receiver is going).
void drop_receiver_deliveries(rpc_receiver& r);
// True when the receiver is the controller's logic layer (host HM-HOST, port
// of the logic layer).
bool is_logic_layer(const rpc_receiver& r);
