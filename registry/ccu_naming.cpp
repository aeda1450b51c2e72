// Naming a newly created device in the controller and clearing its channels'
// function assignments.
#include <cstring>
#include <string>

#include "core/log.h"
#include "core/textblocks.h"
#include "registry/script_calls.h"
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

// Block 17 for the device and its name; none (logged) when refused.
std::optional<std::string> dcname_script(const char* address, const char* name) {
  if (refuse_address("set_CCU_dcname", address)) return std::nullopt;
  std::optional<std::string> block = get_text(TB_CCU_DCNAME);
  if (!block) return std::nullopt;
  std::optional<std::string> escaped = escape_script_string(name);
  if (!escaped) {
    write_syslog(3, "set_CCU_dcname(%s): control character in '%s' refused", address, printable_text(name).c_str());
    return std::nullopt;
  }
  // A long name is cut so that the script stays whole and within its limit;
  // the name appears twice (device and channel names).
  std::optional<std::string> bare = fill_script(*block, {address, "", address, ""});
  if (!bare) {
    write_syslog(3, "set_CCU_dcname: text block %d does not take 4 texts", TB_CCU_DCNAME);
    return std::nullopt;
  }
  const size_t limit = block->size() + dcname_room;
  const size_t room = bare->size() < limit ? (limit - bare->size()) / 2 : 0;
  const std::string cut = cut_script_string(*escaped, room);
  return fill_script(*block, {address, cut, address, cut});
}

void trace_dcname(const char* address, const char* name, const std::optional<std::string>& reply) {
  if (reply) ddprintf("set_CCU_dcname(%s,%s):\n%s\n", address, name ? name : "", reply->c_str());
}

std::optional<std::string> clear_functions_script(const char* address) {
  if (refuse_address("clear_CCU_channelfunctions", address)) return std::nullopt;
  return script_from_block(TB_CCU_CLEAR_FUNCTIONS, {address}, "clear_CCU_channelfunctions");
}

}  // namespace

void set_CCU_dcname(const char* host, uint16_t port, const char* address, const char* name) {
  std::optional<std::string> script = dcname_script(address, name);
  if (script) trace_dcname(address, name, post_script(host, port, *script));
}

void clear_CCU_channelfunctions(const char* host, uint16_t port, const char* address) {
  std::optional<std::string> script = clear_functions_script(address);
  if (script) (void)post_script(host, port, *script);
}

void post_CCU_dcname(const char* host, uint16_t port, const char* address, const char* name) {
  std::optional<std::string> script = dcname_script(address, name);
  if (!script) return;
  post_script_call(host, port, *script,
                   [a = std::string(address), n = std::string(name ? name : "")](std::optional<std::string> reply) {
                     trace_dcname(a.c_str(), n.c_str(), reply);
                   });
}

void post_CCU_clear_channelfunctions(const char* host, uint16_t port, const char* address) {
  std::optional<std::string> script = clear_functions_script(address);
  if (script) post_script_call(host, port, *script, [](std::optional<std::string>) {});
}
