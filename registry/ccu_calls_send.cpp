// Sending a finished message: the answer on the request's own connection,
// or a call to the controller's logic layer or one of its interface
// processes through the BIN-RPC client.
#include <poll.h>
#include <sys/socket.h>
#include <syslog.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "core/ccu_interfaces.h"
#include "core/config.h"
#include "core/log.h"
#include "registry/binrpc.h"
#include "registry/ccu_calls.h"
#include "registry/events.h"
#include "registry/rpc_server.h"

namespace {

// Interface-list names of the destinations 2 to 4.
const char* interface_name(int destination) {
  switch (destination) {
    case CCU_DEST_WIRED: return "BidCos-Wired";
    case CCU_DEST_RF: return "BidCos-RF";
    case CCU_DEST_SYSTEM: return "System";
    default: return nullptr;
  }
}

// Host and port of destination 1 to 4; false when it has none.
bool destination_address(int destination, std::string& host, int& port) {
  if (destination == CCU_DEST_LOGIC) {
    host = par(P_HM_HOST);
    port = hm_regaport;
    return port != 0;
  }
  const char* name = interface_name(destination);
  const ccu_interface* entry = name ? scan_interface_list(name) : nullptr;
  if (!entry || entry->port == 0) return false;
  host = entry->host;
  port = entry->port;
  return true;
}

void answer_on_current_connection(uint32_t length) {
  write_buffer2file('S', currentfd, broot, static_cast<int>(length));
  send_answer_bytes(currentfd, take_rpc_message());
}

int call_controller(int destination, const char* tag, uint32_t length) {
  std::string host;
  int port = 0;
  if (!destination_address(destination, host, port)) {
    ddprintf("finish_rpc(%d) - sendbinrpc() receiver not found!\n", destination);
    return 0;
  }
  write_buffer2file('s', port, broot, static_cast<int>(length));
  int result = 1;
  int answer_length = 0;
  sendbinrpc(host.c_str(), port, broot, length, &answer_length, rpc_handler, tag, &result);
  return result;
}

}  // namespace

int finish_rpc(int destination, const char* tag, int flags) {
  const long loglevel = par_num(P_LOGLEVEL);
  if (loglevel >= 1) ddprintf("finish_rpc(%d,%p)\n", destination, static_cast<void*>(broot));
  if (rpc_length() == 0) return 0;  // no message under construction
  const uint32_t length = set_rpc_length();
  if ((flags & 1) || loglevel >= 5) dump_buffer(broot, static_cast<int>(length), destination);

  int result = 0;
  if (destination == CCU_DEST_ANSWER) {
    answer_on_current_connection(length);
  } else if (destination >= CCU_DEST_LOGIC && destination <= CCU_DEST_SYSTEM) {
    result = call_controller(destination, tag, length);
  } else if (destination != CCU_DEST_NONE) {
    ddprintf("finish_rpc(%d) - sendbinrpc() receiver not found!\n", destination);
  }
  free_rpc();
  if (loglevel >= 2) ddprintf("finish_rpc(%d) retcode:%d\n", destination, result);
  return result;
}
