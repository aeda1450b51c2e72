// Temperature/humidity files (TH-DIR) and the base device list.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct th_record {
  int32_t number = 0;
  float temperature = 0;
  float humidity = -1;  // -1 when the line gives none
  int32_t time = 0;     // modification time of the file it came from
};

// Merges the lines of one regular file into the list (a sensor's values from
// an older file do not replace those of a newer one) and removes the file.
void read_thfile(std::vector<th_record>& list, const char* path);
// 1 = use the values, 0 = one of them is listed in TH-DIR-FILTER.
int process_threcord(float temperature, float humidity);

// One row of the base device list <rootdir>devicelist.inc.
struct basedevice_row {
  std::string type;   // first word: the HomeMatic type name
  std::string label;  // the rest of the line from the third word on
  std::string image;  // second word: the thumbnail file
};
extern std::vector<basedevice_row> basedevice;
// The pages refer to row i of the list as BASE_ROW_REFERENCE + i, both as
// the value of a type choice and as the number of its thumbnail.
constexpr int BASE_ROW_REFERENCE = 10000;
extern uint16_t basedevice_max;  // number of rows
// Folder of the thumbnails, with a trailing '/'.
extern std::string basedevice_thumbdir;

// Replaces the table from the file and writes /var/cache/qovd_devimages.ini;
// a file that cannot be opened leaves the old table.
void init_devicelist(const char* path);
// Row index of the type name, -1 when absent.
int get_dev_id(const char* type_name);
// Sends the text with '<', '>' and '&' written as entities.
void send_encode(int sock, const char* text, int length);
