// Store lines of the wrapper family: the kinds' writers and readers and the
// line helpers they share. Every number read from a line goes into a wide
// temporary and is checked before it is narrowed into the record.
#pragma once
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "logic/wrapper_device.h"

// The leading quoted words of a first line, read as get_delimit_string reads
// them (each at most sizes[i] - 1 characters); `rest` gets the offset of what
// follows them.
std::vector<std::string> read_quoted_words(const std::string& line, const std::vector<int>& sizes, size_t& rest);
// The keyword of a continuation line and the offset behind it.
std::string line_keyword(const std::string& line, size_t& rest);
// The integers of a text in order, up to `max` of them; reading stops at the
// first text that is not a number.
std::vector<long long> line_numbers(const char* text, size_t max);
// A SYSCMD line: its number and command text (the rest of the line less its
// line end, store escapes undone); false for a line with no text.
bool syscmd_line(const std::string& line, size_t rest, int& number, std::string& text);
void write_syscmd(FILE* f, int number, const std::string& text);
// A quoted text for a first line ("" for none; a quote or control character
// as its "~" escape so that the line reads back).
std::string quoted(const std::optional<std::string>& text);
// A datapoint name read from a store line: kept only when it is one.
std::optional<std::string> stored_datapoint(const wrapper_device* d, const std::string& text);
// An address read from a store line: kept only when well-formed.
std::optional<std::string> stored_address(const wrapper_device* d, const std::string& text, bool cut_channel);

// The kinds' readers: the first line, each continuation line, and the end.
struct store_reader_state {
  int hist = 0;   // kind 0: next ring index of " HIST" values
  int hists = 0;  // kind 0: next ring index of " HISTS" weights
  bool statistic = false;  // kind 2: the stored flags have STATISTIC
};
void load_stat_first(stat_wrapper* d, const std::string& line);
void load_stat_line(stat_wrapper* d, const std::string& key, const char* rest, store_reader_state& st);
void load_stat_done(stat_wrapper* d);
void load_switch_first(switch_wrapper* d, const std::string& line);
void load_switch_line(switch_wrapper* d, const std::string& key, const std::string& line, size_t rest);
void load_thermo_first(thermo_wrapper* d, const std::string& line);
void load_thermo_line(thermo_wrapper* d, const std::string& key, const std::string& line, size_t rest,
                      store_reader_state& st);
void load_keys_first(keys_wrapper* d, const std::string& line);
