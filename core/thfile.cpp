// Neutral bodies until the TH files and the base device list land.
#include "core/thfile.h"

void read_thfile(std::vector<th_record>&, const char*) {}
int process_threcord(float, float) { return 1; }
void init_devicelist(const char*) {}
int get_dev_id(const char*) { return -1; }
