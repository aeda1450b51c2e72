// Fixed-script queries, the location, the relay look-up and caller scripts.
#include "registry/script_queries.h"

#include <cstdlib>

#include "core/log.h"
#include "core/textblocks.h"
#include "registry/script_text.h"

namespace {

constexpr const char* done_mark = "<id>DONE</id>";

// Posts block n as it stands; none when the block is missing or no reply came.
std::optional<std::string> run_fixed_block(const char* host, uint16_t port, int block) {
  std::optional<std::string> script = get_text(block);
  if (!script) return std::nullopt;
  return post_script(host, port, *script);
}

std::optional<std::string> keep_when_done(std::optional<std::string> reply) {
  if (reply && reply->find(done_mark) == std::string::npos) reply.reset();
  return reply;
}

const char* text_or_empty(const std::optional<std::string>& s) { return s ? s->c_str() : ""; }

}  // namespace

std::optional<std::string> query_HM_script(const char* host, uint16_t port, int16_t block) {
  std::optional<std::string> reply = run_fixed_block(host, port, block);
  ddprintf("query_HM_script(%hd):\n%s\n", block, text_or_empty(reply));
  return keep_when_done(std::move(reply));
}

std::optional<std::string> query_CCU_device_params(const char* host, uint16_t port) {
  std::optional<std::string> reply = run_fixed_block(host, port, TB_CCU_DEVICE_PARAMS);
  if (reply) ddprintf("query_CCU_device_params():\n%s\n", reply->c_str());
  return keep_when_done(std::move(reply));
}

std::optional<std::string> query_CCU_devices(const char* host, uint16_t port) {
  std::optional<std::string> reply = run_fixed_block(host, port, TB_CCU_DEVICES);
  if (reply) ddprintf("query_CCU_devices():\n%s\n", reply->c_str());
  return reply;
}

std::optional<std::string> query_CCU_latlong(const char* host, uint16_t port) {
  std::optional<std::string> reply = run_fixed_block(host, port, TB_CCU_LATLONG);
  if (!reply) return std::nullopt;
  ddprintf("query_CCU_latlong():\n%s\n", reply->c_str());
  // A reply without an output part carries no location (its head would be
  // read as numbers otherwise).
  return script_output(*reply);
}

std::optional<std::string> get_CCU_device_info(const char* host, uint16_t port, const char* identifier) {
  if (!is_ccu_address(identifier)) {
    write_syslog(4, "get_CCU_device_info(%s) malformed address refused", printable_text(identifier).c_str());
    return std::nullopt;
  }
  std::optional<std::string> script = script_from_block(TB_CCU_RELAY_INFO, {identifier}, "get_CCU_device_info");
  if (!script) return std::nullopt;
  ddprintf("get_CCU_device_info(%s)\n", identifier);
  std::optional<std::string> reply = post_script(host, port, *script);
  if (!reply) return std::nullopt;
  ddprintf("get_CCU_device_info(%s):\n%s\n", identifier, reply->c_str());
  std::optional<std::string> output = script_output(*reply);
  return output ? output : reply;
}

double get_CCU_dev_state_s(const char* host, uint16_t port, const char* script) {
  std::optional<std::string> reply = post_script(host, port, script ? script : "");
  if (!reply) return 0.0;
  std::optional<std::string> output = script_output(*reply);
  if (!output) return 0.0;
  if (!output->empty() && (*output)[0] == 't') return 1.0;
  if (!output->empty() && (*output)[0] == 'f') return 0.0;
  return std::strtod(output->c_str(), nullptr);
}
