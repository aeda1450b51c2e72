// Neutral bodies until the event sender lands.
#include "registry/events.h"

rpc_wd wd;
std::deque<std::vector<unsigned char>> eventbuffer;
int eventbuffer_len = 0;

void check_subscribed_device(const char*, const char*, const char*) {}
