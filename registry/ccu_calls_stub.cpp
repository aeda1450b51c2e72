// Neutral bodies until the controller calls land.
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

time_t init_own_devices() { return 0; }
int get_firmware_version() { return 0; }
void execute_post_create_device(int16_t, int32_t, const char*) {}
void unsubscribe_to_ccu_events(int) {}
void collect_data() {}
