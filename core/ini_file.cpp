// Placeholders until the configuration files land.
#include "core/ini_file.h"

std::string rootdir;

void read_paramset() {}
void read_param(char*) {}
void write_current_paramset() {}
void write_proxy_params(const char*) {}
void check_params() {}
