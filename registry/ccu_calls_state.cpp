// The state of the controller connection that the main loop reads.
#include "registry/ccu_calls.h"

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

uint8_t subscribed_interfaces = 0;
