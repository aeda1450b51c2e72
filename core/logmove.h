// Log moves and the device-value log.
#pragma once
#include <cstdint>
#include <string>

void logit(const char* name, const char* value, const char* alias);
void write_device_logfile(const char* stamp, const char* line);
int reduce_filesize(const char* path, uint32_t keep, uint32_t slack);
void devlogfilemove(int flags);
void move_file_dated(const char* file, const char* folder, const char* base, const char* ext);
void move_logfile(const char* file, const char* folder, const char* base, const char* ext);
void move_logfile2(const char* file, const char* folder, std::string* out);
void move_logfile3(const char* file, const char* folder, const char* base, const char* ext);
int copy_file(const char* source, const char* destination);
