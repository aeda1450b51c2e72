// Fixed-script queries, the location, the relay look-up and caller scripts.
#include "registry/script_queries.h"

#include <cstdlib>
#include <utility>

#include "core/log.h"
#include "core/textblocks.h"
#include "registry/script_calls.h"
#include "registry/script_text.h"

namespace {

// Searched for in the whole raw reply, not in the script's output, because the variable listing
// that carries it comes after that output.
constexpr const char* done_mark = "<id>DONE</id>";

// Posts block n as it stands; none when the block is missing or no reply came.
std::optional<std::string> run_fixed_block(const char* host, uint16_t port, int block) {
  // Read from the text blocks on each call, so a missing block ends the query here before any
  // connection is tried.
  std::optional<std::string> script = get_text(block);
  if (!script) return std::nullopt;
  return post_script(host, port, *script);
}

// A kept reply passes unchanged, with head and variable listing still in it. As the listing comes
// last, a reply cut short by silence normally lacks the mark and becomes none, just like a failed
// connection.
std::optional<std::string> keep_when_done(std::optional<std::string> reply) {
  if (reply && reply->find(done_mark) == std::string::npos) reply.reset();
  return reply;
}

// The same as a step of the main loop: `then` gets none for a missing block.
void start_fixed_block(const char* host, uint16_t port, int block, script_reply_step then) {
  std::optional<std::string> script = get_text(block);
  if (!script) {
    then(std::nullopt);
    return;
  }
  // The step may already have run when this returns, for example when port is 0 or no loop serves
  // the connections, so nothing after it may rely on the answer being still to come.
  post_script_call(host, port, *script, std::move(then));
}

// Gives the trace's %s a valid pointer when there is no reply. The pointer belongs to s and holds
// only while s lives unchanged.
const char* text_or_empty(const std::optional<std::string>& s) { return s ? s->c_str() : ""; }

// What each query makes of the engine's reply.
std::optional<std::string> hm_script_result(int16_t block, std::optional<std::string> reply) {
  // Traced before the check and before the move, so a reply refused for its missing mark can still
  // be seen in the trace.
  ddprintf("query_HM_script(%hd):\n%s\n", block, text_or_empty(reply));
  return keep_when_done(std::move(reply));
}

std::optional<std::string> device_params_result(std::optional<std::string> reply) {
  if (reply) ddprintf("query_CCU_device_params():\n%s\n", reply->c_str());
  return keep_when_done(std::move(reply));
}

std::optional<std::string> latlong_result(std::optional<std::string> reply) {
  if (!reply) return std::nullopt;
  ddprintf("query_CCU_latlong():\n%s\n", reply->c_str());
  // A reply without an output part carries no location (its head would be
  // read as numbers otherwise).
  return script_output(*reply);
}

// The relay look-up's script; none (logged) for a malformed address.
std::optional<std::string> device_info_script(const char* identifier) {
  // This check also rejects null and empty text. A returned script therefore proves that
  // identifier is a real string, which both callers rely on when they turn it into a std::string.
  if (!is_ccu_address(identifier)) {
    write_syslog(4, "get_CCU_device_info(%s) malformed address refused", printable_text(identifier).c_str());
    return std::nullopt;
  }
  std::optional<std::string> script = script_from_block(TB_CCU_RELAY_INFO, {identifier}, "get_CCU_device_info");
  if (script) ddprintf("get_CCU_device_info(%s)\n", identifier);
  return script;
}

std::optional<std::string> device_info_result(const std::string& identifier, std::optional<std::string> reply) {
  if (!reply) return std::nullopt;
  ddprintf("get_CCU_device_info(%s):\n%s\n", identifier.c_str(), reply->c_str());
  std::optional<std::string> output = script_output(*reply);
  // The optional is tested, not the text: an output part that is present but empty is returned as
  // empty text, and the whole reply is used only when no output part was found.
  return output ? output : reply;
}

double dev_state_result(const std::optional<std::string>& reply) {
  if (!reply) return 0.0;
  std::optional<std::string> output = script_output(*reply);
  if (!output) return 0.0;
  // Only the very first character decides: "true" gives 1.0 and "false" 0.0, while "21.5" goes on
  // to strtod and gives 21.5. Text that starts with no number, " true" with a leading blank
  // included, ends as 0.0, which callers can't tell from a missing reply.
  if (!output->empty() && (*output)[0] == 't') return 1.0;
  if (!output->empty() && (*output)[0] == 'f') return 0.0;
  return std::strtod(output->c_str(), nullptr);
}

}  // namespace

std::optional<std::string> query_HM_script(const char* host, uint16_t port, int16_t block) {
  return hm_script_result(block, run_fixed_block(host, port, block));
}

std::optional<std::string> query_CCU_device_params(const char* host, uint16_t port) {
  return device_params_result(run_fixed_block(host, port, TB_CCU_DEVICE_PARAMS));
}

std::optional<std::string> query_CCU_devices(const char* host, uint16_t port) {
  std::optional<std::string> reply = run_fixed_block(host, port, TB_CCU_DEVICES);
  if (reply) ddprintf("query_CCU_devices():\n%s\n", reply->c_str());
  return reply;
}

std::optional<std::string> query_CCU_latlong(const char* host, uint16_t port) {
  return latlong_result(run_fixed_block(host, port, TB_CCU_LATLONG));
}

std::optional<std::string> get_CCU_device_info(const char* host, uint16_t port, const char* identifier) {
  std::optional<std::string> script = device_info_script(identifier);
  if (!script) return std::nullopt;
  return device_info_result(identifier, post_script(host, port, *script));
}

double get_CCU_dev_state_s(const char* host, uint16_t port, const char* script) {
  // A null script is posted as an empty one, since post_script builds a std::string from it.
  return dev_state_result(post_script(host, port, script ? script : ""));
}

void query_HM_script_then(const char* host, uint16_t port, int16_t block, script_text_step then) {
  // The step must be set: it is wrapped in a lambda that is never empty, so the test for an empty
  // step in post_script_call can't catch one. The block number is captured only for the trace.
  start_fixed_block(host, port, block, [block, then = std::move(then)](std::optional<std::string> reply) {
    then(hm_script_result(block, std::move(reply)));
  });
}

void query_CCU_device_params_then(const char* host, uint16_t port, script_text_step then) {
  start_fixed_block(host, port, TB_CCU_DEVICE_PARAMS, [then = std::move(then)](std::optional<std::string> reply) {
    then(device_params_result(std::move(reply)));
  });
}

void query_CCU_latlong_then(const char* host, uint16_t port, script_text_step then) {
  start_fixed_block(host, port, TB_CCU_LATLONG, [then = std::move(then)](std::optional<std::string> reply) {
    then(latlong_result(std::move(reply)));
  });
}

void get_CCU_device_info_then(const char* host, uint16_t port, const char* identifier, script_text_step then) {
  std::optional<std::string> script = device_info_script(identifier);
  // A refused address is answered at once, so the step runs before this function returns and no
  // connection is used.
  if (!script) {
    then(std::nullopt);
    return;
  }
  // The lambda owns a copy of the address because the reply may arrive long after the caller's
  // text is gone.
  post_script_call(host, port, *script,
                   [id = std::string(identifier), then = std::move(then)](std::optional<std::string> reply) {
                     then(device_info_result(id, std::move(reply)));
                   });
}

void get_CCU_dev_state_s_then(const char* host, uint16_t port, const std::string& script,
                              std::function<void(double)> then, int tries) {
  script_call_limits limits = script_query_limits();
  // Only the number of silences is replaced; the length of one stays that of the other queries.
  // With 3 tries the whole reply may take three such times, and a value of 0 or less counts as one
  // when the call starts.
  limits.tries = tries;
  post_script_call(host, port, script,
                   [then = std::move(then)](std::optional<std::string> reply) { then(dev_state_result(reply)); }, limits);
}
