// Neutral bodies until the controller calls land.
#include "registry/ccu_calls.h"

#include <sys/socket.h>

#include <cerrno>

#include "registry/binrpc.h"
#include "registry/rpc_server.h"

time_t canconnecthm = 0;
int firmwareversioncurrent = 0;
int listdeviceactive = 0;
int query_firmwareversion = 0;

int pending_counter = 0;
int post_create_pending = 0;
int post_delete_pending = 0;
int16_t post_create_type = 0;
int32_t post_create_serial = 0;
std::optional<std::string> post_create_name;

time_t init_own_devices() { return 0; }
int get_firmware_version() { return 0; }
int send_update_device(int32_t, int32_t) { return 0; }
void execute_post_create_device(int16_t, int32_t, const char*) {}
void unsubscribe_to_ccu_events(int) {}
void collect_data() {}

// Answers go out on the request's connection; calls to the controller are
// dropped until the sender lands.
int finish_rpc(int destination, const char*, int) {
  if (rpc_length() == 0) return 0;  // no message under construction
  const uint32_t total = set_rpc_length();
  if (destination == 0 && currentfd >= 0) {
    for (uint32_t sent = 0; sent < total;) {
      const ssize_t n = send(currentfd, broot + sent, total - sent, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      sent += static_cast<uint32_t>(n);
    }
  }
  free_rpc();
  return 0;
}
