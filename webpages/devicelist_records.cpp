/*
 * Turns the controller's HTTP reply into a map from each device to its record text, plus the
 * longest record's length. The body is split at line ends, and records of the QOV form pass
 * through internal_add_device(), whose result is the key. Other lines are skipped.
 */
#include "webpages/devicelist_records.h"

#include <cctype>
#include <cstring>

#include "core/log.h"
#include "registry/device.h"

namespace {

bool digits(const std::string& s, size_t from, size_t n) {
  for (size_t i = from; i < from + n; i++)
    if (i >= s.size() || !std::isdigit(static_cast<unsigned char>(s[i]))) return false;
  return true;
}

// "QOV", two digits, five digits, a tab and the state character.
bool parse_record(const std::string& r, int& type, int& number) {
  // Positions 3 to 9 hold the digits, 10 the tab and 11 the state.
  if (r.size() < 12 || r.compare(0, 3, "QOV") != 0 || !digits(r, 3, 7) || r[10] != '\t') return false;
  type = std::atoi(r.substr(3, 2).c_str());
  number = std::atoi(r.substr(5, 5).c_str());
  return true;
}

}  // namespace

linked_records link_ccu_records(const std::string& reply, int page) {
  linked_records linked;
  const size_t head_end = reply.find("\r\n\r\n");
  if (head_end == std::string::npos || reply.size() - (head_end + 4) <= 6) return linked;
  size_t at = head_end + 4;
  for (;;) {
    const size_t end = reply.find("\r\n", at);
    if (end == std::string::npos) break;  // the rest after the last record is not used
    // Only the kept text is cut; at moves past the full record.
    std::string record = reply.substr(at, std::min(end - at, CCU_RECORD_KEPT));
    at = end + 2;
    int type = 0, number = 0;
    if (!parse_record(record, type, number)) continue;
    ddprintf("DBG: %d '%s' - internal_add_device(QOV%02d%05d)\n", page, record.c_str(), type, number);
    device* dev = internal_add_device(type, number, nullptr, 0, nullptr, nullptr);
    // A record without a name is not linked, though its device was already passed to
    // internal_add_device().
    if (!dev || record.size() <= 13) continue;
    linked.width = std::max(linked.width, record.size());
    linked.by_device[dev] = std::move(record);
  }
  return linked;
}
