#include <cstdlib>

#include "core/config.h"

std::optional<std::string> param[PARAM_COUNT];

const char* par(int key) {
  if (key < 0 || key >= PARAM_COUNT || !param[key]) return "";
  return param[key]->c_str();
}

long par_num(int key) { return std::strtol(par(key), nullptr, 10); }

size_t par_len(int key) {
  if (key < 0 || key >= PARAM_COUNT || !param[key]) return 0;
  return param[key]->size();
}

// Placeholders until the configuration module lands.
uint16_t hm_scriptport = 8181;
uint16_t hm_regaport = 1999;
std::vector<std::string> rpcaccess_list;
void set_param(int key, std::string value, int16_t) {
  if (key >= 0 && key < PARAM_COUNT) param[key] = std::move(value);
}
void set_param_default(int) {}
void init_params_with_defaults() {}
void cleanup_params() {}
int get_multipar_id(const char*) { return 0; }
const char* get_multipar_key(int) { return "ERROR"; }
std::optional<std::string> readParamFromFile(const char*, const char*) { return std::nullopt; }
