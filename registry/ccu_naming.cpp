// Naming a newly created device in the controller and clearing its channels'
// function assignments.
#include <cstring>

#include "core/log.h"
#include "core/textblocks.h"
#include "registry/script_queries.h"
#include "registry/script_text.h"

namespace {

// Block 17's script may exceed its text by this many characters at most.
constexpr size_t dcname_room = 199;

bool refuse_address(const char* caller, const char* address) {
  if (is_qov_device_address(address)) return false;
  write_syslog(4, "%s(%s) malformed address refused", caller, printable_text(address).c_str());
  return true;
}

}  // namespace

void set_CCU_dcname(const char* host, uint16_t port, const char* address, const char* name) {
  if (refuse_address("set_CCU_dcname", address)) return;
  std::optional<std::string> block = get_text(TB_CCU_DCNAME);
  if (!block) return;
  std::optional<std::string> escaped = escape_script_string(name);
  if (!escaped) {
    write_syslog(3, "set_CCU_dcname(%s): control character in '%s' refused", address, printable_text(name).c_str());
    return;
  }
  // A long name is cut so that the script stays whole and within its limit;
  // the name appears twice (device and channel names).
  std::optional<std::string> bare = fill_script(*block, {address, "", address, ""});
  if (!bare) {
    write_syslog(3, "set_CCU_dcname: text block %d does not take 4 texts", TB_CCU_DCNAME);
    return;
  }
  const size_t limit = block->size() + dcname_room;
  const size_t room = bare->size() < limit ? (limit - bare->size()) / 2 : 0;
  const std::string cut = cut_script_string(*escaped, room);
  std::optional<std::string> script = fill_script(*block, {address, cut, address, cut});
  std::optional<std::string> reply = post_script(host, port, *script);
  if (!reply) return;
  ddprintf("set_CCU_dcname(%s,%s):\n%s\n", address, name ? name : "", reply->c_str());
}

void clear_CCU_channelfunctions(const char* host, uint16_t port, const char* address) {
  if (refuse_address("clear_CCU_channelfunctions", address)) return;
  std::optional<std::string> script =
      script_from_block(TB_CCU_CLEAR_FUNCTIONS, {address}, "clear_CCU_channelfunctions");
  if (!script) return;
  (void)post_script(host, port, *script);
}
