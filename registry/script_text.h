// Building controller scripts from text blocks and cutting the script's
// output out of the engine's reply.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// "QOV" and seven digits: a device of the daemon.
bool is_qov_device_address(const char* text);
// A device or channel address of the controller: 1 to 32 characters, letters,
// digits, '-' and '_', optionally followed by ':' and 1 to 5 digits
// ("ABC0123456:1", "BidCoS-RF:3", "QOV2801001:2", "QOV-SYSTEM:0").
bool is_ccu_address(const char* text);

// The text as the inside of a double-quoted string literal of the script
// language ('\' and '"' escaped); none when it holds a control character.
std::optional<std::string> escape_script_string(const char* text);
// An escaped text cut to at most max bytes, never inside an escape pair or a
// UTF-8 sequence.
std::string cut_script_string(const std::string& escaped, size_t max);

// The block text with each "%s" replaced by the next value (inserted as
// given) and "%%" by '%'; none when the block holds another conversion or
// not exactly as many "%s" as values.
std::optional<std::string> fill_script(const std::string& block, const std::vector<std::string>& values);

// Block n with its placeholders filled by escaped values; none (logged) when
// the block is missing, a value cannot be escaped or the placeholders do not
// match. caller names the query in the log.
std::optional<std::string> script_from_block(int block, const std::vector<const char*>& values, const char* caller);

// The script's output: the text after the first "\r\n\r\n" (searched from
// position from on) up to the first "<xml>" after it; none when either is
// missing.
std::optional<std::string> script_output(const std::string& reply, size_t from = 0);

// Posts a script with the script queries' time-outs.
std::optional<std::string> post_script(const char* host, uint16_t port, const std::string& script);

// A copy for log lines: control characters shown as '.'.
std::string printable_text(const char* text);
