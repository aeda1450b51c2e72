/*
 * Builds the script texts that the queries send and takes the engine's replies apart.
 * script_from_block fetches a text block, escapes each value with escape_script_string and lets
 * fill_script put them in place of the %s marks; a failure at any of these steps yields none, so a
 * half-filled script is never handed on. post_script then sends a finished script and blocks for
 * the reply, from which script_output cuts the part the script wrote. The address checks work on
 * plain text and share no state with the rest.
 */
#include "registry/script_text.h"

#include <cctype>
#include <cstring>

#include "core/http_client.h"
#include "core/log.h"
#include "core/textblocks.h"
#include "registry/script_queries.h"

// Both values are read at the start of each call, so a change affects later calls only.
int script_query_io_timeout_ms = SENDSCRIPT_IO_TIMEOUT_MS;
int script_query_max_timeouts = SENDSCRIPT_MAX_TIMEOUTS;

bool is_qov_device_address(const char* text) {
  // The length is exact: "QOV" and seven digits, as in "QOV0100023".
  if (!text || std::strncmp(text, "QOV", 3) != 0 || std::strlen(text) != 10) return false;
  for (int i = 3; i < 10; i++)
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  return true;
}

bool is_ccu_address(const char* text) {
  if (!text) return false;
  const size_t len = std::strlen(text);
  if (len == 0 || len > 32) return false;
  size_t i = 0;
  while (i < len && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '-' || text[i] == '_')) i++;
  if (i == 0) return false;
  if (i == len) return true;
  if (text[i] != ':') return false;
  // For "AB12:3" the colon is at 4 and the length is 6, which leaves 1 digit; "AB12:" leaves 0 and
  // is refused.
  const size_t digits = len - i - 1;
  if (digits < 1 || digits > 5) return false;
  for (size_t j = i + 1; j < len; j++)
    if (!std::isdigit(static_cast<unsigned char>(text[j]))) return false;
  return true;
}

std::optional<std::string> escape_script_string(const char* text) {
  std::string out;
  // Null counts as empty text; none is kept for text holding a control character.
  if (!text) return out;
  for (const char* p = text; *p; p++) {
    // Unsigned, so that UTF-8 bytes from 0x80 up aren't negative and taken for control characters.
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == 0x7F) return std::nullopt;
    if (c == '\\' || c == '"') out += '\\';
    out += static_cast<char>(c);
  }
  return out;
}

// Expects text from escape_script_string; max counts bytes, added backslashes included. An escape
// pair or UTF-8 character is kept whole or dropped: ab\"c cut to 3 gives ab, as a lone backslash
// at the end would escape the closing quote of the literal.
std::string cut_script_string(const std::string& escaped, size_t max) {
  size_t keep = 0;
  for (size_t i = 0; i < escaped.size();) {
    const unsigned char c = static_cast<unsigned char>(escaped[i]);
    size_t unit = 1;
    if (c == '\\') {
      unit = 2;
    } else if (c >= 0xC0) {
      while (i + unit < escaped.size() && (static_cast<unsigned char>(escaped[i + unit]) & 0xC0) == 0x80) unit++;
    }
    if (i + unit > max) break;
    i += unit;
    keep = i;
  }
  return escaped.substr(0, keep);
}

std::optional<std::string> fill_script(const std::string& block, const std::vector<std::string>& values) {
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < block.size(); i++) {
    if (block[i] != '%') {
      out += block[i];
      continue;
    }
    if (i + 1 < block.size() && block[i + 1] == '%') {
      out += '%';
    } else if (i + 1 < block.size() && block[i + 1] == 's' && next < values.size()) {
      // An inserted value is not scanned again, so a '%' inside it stays as it is.
      out += values[next++];
    } else {
      return std::nullopt;
    }
    // Steps over the second character of the pair; the loop steps over the first.
    i++;
  }
  // Values left over mean the block has fewer %s marks than the caller expects.
  if (next != values.size()) return std::nullopt;
  return out;
}

std::optional<std::string> script_from_block(int block, const std::vector<const char*>& values, const char* caller) {
  std::optional<std::string> text = get_text(block);
  if (!text) return std::nullopt;
  std::vector<std::string> escaped;
  for (const char* v : values) {
    std::optional<std::string> e = escape_script_string(v);
    if (!e) {
      write_syslog(3, "%s: control character in '%s' refused", caller, printable_text(v).c_str());
      return std::nullopt;
    }
    escaped.push_back(std::move(*e));
  }
  std::optional<std::string> script = fill_script(*text, escaped);
  if (!script) write_syslog(3, "%s: text block %d does not take %zu texts", caller, block, values.size());
  return script;
}

std::optional<std::string> script_output(const std::string& reply, size_t from) {
  const size_t head = reply.find("\r\n\r\n", from);
  if (head == std::string::npos) return std::nullopt;
  const size_t begin = head + 4;
  // Searched from behind the head, so the output ends at the first "<xml>" there; when that
  // follows at once, the result is empty text, not none.
  const size_t end = reply.find("<xml>", begin);
  if (end == std::string::npos) return std::nullopt;
  return reply.substr(begin, end - begin);
}

std::optional<std::string> post_script(const char* host, uint16_t port, const std::string& script) {
  return sendscript_timed(host, port, script.c_str(), script_query_io_timeout_ms, script_query_max_timeouts);
}

std::string printable_text(const char* text) {
  std::string out = text ? text : "";
  // Line breaks become dots too, which keeps a logged value on one line.
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '.';
  return out;
}
