// Secret parameter values are never shown in the clear.
#include <cstring>

#include "core/log.h"
#include "registry/param_values.h"

// Hides values by exact, case-sensitive parameter name, and for traces also by noted secret text.
bool is_secret_parameter(const char* name) {
  if (!name) return false;
  return std::strcmp(name, "PASS") == 0 || std::strcmp(name, "APIKEY") == 0 ||
         std::strcmp(name, "P_APIKEY") == 0;
}

const char* shown_value(const char* name, const char* value) {
  if (is_secret_parameter(name)) return "********";
  return value ? value : "";
}

// Going through shown_value first also turns a null value into "", which std::string needs.
std::string traced_value(const char* name, const char* value) {
  return mask_secret_texts(std::string(shown_value(name, value)));
}
