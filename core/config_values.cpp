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
