// Fuzzes the reader of the controller's device records (the script
// engine's answer to the device list script) and the device lines made of
// them: any answer links only well-formed records, cut to their limit, to
// devices of the daemon, and every line is page text without raw markup of
// the records. The devices a record created are deleted after each input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/config.h"
#include "registry/device.h"
#include "webpages/device_line.h"
#include "webpages/devicelist_records.h"

namespace {

[[maybe_unused]] const bool params_ready = (init_params_with_defaults(), true);

void check(bool condition) {
  if (!condition) std::abort();
}

void delete_all_devices() {
  while (device_list) internal_delete_device(device_list->type, device_list->serial);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string reply(reinterpret_cast<const char*>(data), size);
  const linked_records linked = link_ccu_records(reply, 2);
  check(linked.width <= CCU_RECORD_KEPT);
  for (const auto& [dev, record] : linked.by_device) {
    check(record.size() > 13 && record.size() <= CCU_RECORD_KEPT);
    check(record.compare(0, 3, "QOV") == 0 && record[10] == '\t');
    const std::string line = device_line(dev, record, linked.width);
    // The controller's name is page text: no '<' but the line's own spans.
    const std::string name_part = line.substr(0, line.find(" &bull;"));
    for (size_t at = name_part.find('<'); at != std::string::npos; at = name_part.find('<', at + 1))
      check(name_part.compare(at, 6, "<span ") == 0 || name_part.compare(at, 7, "</span>") == 0);
  }
  delete_all_devices();
  return 0;
}
