// Temperature/humidity files (TH-DIR) and the base device list.
#pragma once
#include <cstdint>
#include <vector>

struct th_record {
  int32_t number = 0;
  float temperature = 0;
  float humidity = -1;  // -1 when the line gives none
  int32_t time = 0;     // modification time of the file it came from
};

void read_thfile(std::vector<th_record>& list, const char* path);
int process_threcord(float temperature, float humidity);
void init_devicelist(const char* path);
int get_dev_id(const char* type_name);
