// Creating (POST m=3) and deleting (POST m=4) devices from the pages; both
// answer with the device list and its result line.
#include <cstdlib>
#include <cstring>

#include "core/config.h"
#include "core/log.h"
#include "core/strutil.h"
#include "core/thfile.h"
#include "registry/ccu_calls.h"
#include "registry/descriptions.h"
#include "registry/device.h"
#include "webpages/pages.h"

namespace {

// Device types and numbers of the address "QOV%02d%05d", and the sub-type
// (the thousands digit of the numbers of some types).
constexpr long TYPE_MAX = 99, NUMBER_MAX = 99999, SUB_TYPE_MAX = 99;
// The device list's answer to numbers out of their range.
constexpr int RESULT_BAD_NUMBER = -3;

// The HomeMatic type of a "dbase" value. A row reference (10000 and above,
// as the forms number the base list's rows) names that row's type; the
// EnOcean key choice sends "<row>|<type>", whose text after the first '|'
// is the type; another text is the type itself. A row the base list lacks,
// and a bare number below it, fall back to the default type of the device's
// type and sub-type; none when there is no such default either.
std::optional<std::string> base_type_of(const std::string& dbase, long type, long sub_type) {
  const size_t bar = dbase.find('|');
  if (bar != std::string::npos) return dbase.substr(bar + 1);
  char* end = nullptr;
  const long n = std::strtol(dbase.c_str(), &end, 10);
  if (end == dbase.c_str()) return dbase;
  if (n >= BASE_ROW_REFERENCE && n - BASE_ROW_REFERENCE < static_cast<long>(basedevice.size()))
    return basedevice[static_cast<size_t>(n - BASE_ROW_REFERENCE)].type;
  const char* fallback = type >= 0 && type <= 255 && sub_type >= 0 && sub_type <= 0xFFFF
                             ? get_default_device(static_cast<int32_t>(type), static_cast<int32_t>(sub_type))
                             : nullptr;
  if (fallback) return std::string(fallback);
  return std::nullopt;
}

// Types numbered in blocks of 1000 (the sub-type is the thousands digit).
bool block_numbered(long type) {
  return type == 19 || type == 25 || type == 28 || type == 29 || (type >= 35 && type <= 39);
}

// The control value of an EnOcean key (type 33), by its HomeMatic type.
std::string enocean_key_control(const std::string& base) {
  static const struct {
    const char* base;
    const char* control;
  } rows[] = {{"HM-RC-P1", "1"},   {"HM-PB-2-WM", "2"}, {"HM-PB-4-WM", "4"},      {"HM-RC-12", "8"},
              {"HM-Sec-RHS", "-1"}, {"HM-Sec-SC", "-2"}, {"HM-LC-Sw1PBU-FM", "-3"}, {"HM-Sec-SD", "-4"}};
  for (const auto& r : rows)
    if (base == r.base) return r.control;
  return "0";
}

}  // namespace

void post_create_device(const page_call& call, std::string& body) {
  const char* b = body.c_str();
  std::optional<std::string> dtype = get_param("dtype", b);
  if (!dtype) return;
  std::optional<std::string> dbase = get_param("dbase", b);
  std::optional<std::string> dtype2 = get_param("dtype2", b);
  // The default type is looked up by the numbers as given; their ranges are
  // checked below, before anything is created.
  std::optional<std::string> base =
      dbase ? base_type_of(*dbase, std::strtol(dtype->c_str(), nullptr, 10),
                           dtype2 ? std::strtol(dtype2->c_str(), nullptr, 10) : 0)
            : std::nullopt;
  if (!base) {
    write_syslog(3, "create '%s' failed, no base-device!", body.c_str());
    write_devicelist_txt(call, 0);
    return;
  }
  std::optional<std::string> control = get_param("dcontrol", b);
  if (control) ddprintf("dcontrol: '%s'\n", control->c_str());
  std::optional<std::string> dserial = get_param("dserial", b);
  if (!dserial) {
    write_devicelist_txt(call, 0);
    return;
  }
  const std::optional<long> type_in = number_in_range(*dtype, 0, TYPE_MAX);
  const std::optional<long> number_in = number_in_range(*dserial, 0, NUMBER_MAX);
  const std::optional<long> sub_in = dtype2 ? number_in_range(*dtype2, 0, SUB_TYPE_MAX) : std::optional<long>(0);
  if (!type_in || !number_in || !sub_in) {
    write_syslog(3, "create '%s' failed, a number out of range!", body.c_str());
    write_devicelist_txt(call, RESULT_BAD_NUMBER);
    return;
  }
  const long type = *type_in;
  long number = *number_in;
  const long sub_type = *sub_in;
  bool control_rule = false;
  if (dtype2) {
    if (type == 90 || type == 91)
      number += 1000 * sub_type;
    else if (block_numbered(type))
      number = type == 28 && sub_type == 5 ? 5001 : number + 1000 * sub_type;
    else if (type >= 20 && type <= 39)
      control_rule = true;
  } else if (type >= 20 && type <= 39 && !block_numbered(type)) {
    control_rule = true;
  }
  if (control_rule && type == 33) control = enocean_key_control(*base);

  std::optional<std::string> name = get_param("dname", b);
  write_syslog(6, "create QOV%02ld%05ld '%s' %s'", type, number, name ? name->c_str() : "", body.c_str());
  int result;
  if (number > NUMBER_MAX) {
    result = RESULT_BAD_NUMBER;  // no address "QOV%02d%05d" has such a number
  } else if (internal_find_device(static_cast<int32_t>(type), static_cast<int32_t>(number))) {
    result = -1;
  } else {
    result = execute_create_device(static_cast<int32_t>(type), static_cast<int32_t>(number),
                                   name ? name->c_str() : nullptr, base->c_str(), static_cast<int>(sub_type),
                                   control ? control->c_str() : nullptr, b);
    if (result == 0) {
      pending_counter = 5;
      post_create_pending = 2;
      post_create_type = static_cast<int16_t>(type);
      post_create_serial = static_cast<int32_t>(number);
      post_create_name = name;
    }
  }
  write_devicelist_txt(call, result);
}

void post_delete_device(const page_call& call, std::string& body) {
  std::optional<std::string> dselect = get_param("dselect", body.c_str());
  if (!dselect) {
    write_devicelist_txt(call, 0);
    return;
  }
  const std::optional<long> selected = number_in_range(*dselect, 0, TYPE_MAX * 100000 + NUMBER_MAX);
  if (!selected) {
    write_devicelist_txt(call, RESULT_BAD_NUMBER);
    return;
  }
  const long v = *selected;
  const int result = execute_delete_device(static_cast<int32_t>(v / 100000), static_cast<int32_t>(v % 100000));
  if (result == 0) {
    post_delete_pending = 2;
    pending_counter = 5;
  }
  write_devicelist_txt(call, result);
}
