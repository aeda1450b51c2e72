// Filters as users type them about the daemon's own lines, over lines that
// hold those texts: in a basic expression '(', ')', '+' and '|' are plain
// characters and "\(" groups. Shared by the filter's own test and the log
// pages of both programs.
#pragma once
#include <string>
#include <vector>

namespace basic_filter {

inline const std::vector<std::string> lines = {
    "rpc request(init) from 127.0.0.1", "method(1) answered", "sum 1+1 done",
    "a|b chosen",                       "value 11 by method1", "peer (127) gone",
};

struct filter_case {
  const char* filter;
  std::vector<int> shown;  // the lines it passes, by index
};

inline const std::vector<filter_case> cases = {
    {"request(", {0}},   {"REQUEST(init)", {0}},    {"method(1)", {1}},
    {"1+1", {2}},        {"\\(127\\)", {0, 5}},     {"(127)", {5}},
    {"a|b", {3}},        {"init\\|CHOSEN", {0, 3}}, {"1\\+ by", {4}},
    {"\\(sum\\|peer\\) ", {2, 5}},
};

// The lines a case passes, in order.
inline std::vector<std::string> shown(const filter_case& c) {
  std::vector<std::string> out;
  for (int i : c.shown) out.push_back(lines[static_cast<size_t>(i)]);
  return out;
}

// The lines joined as a log file holds them.
inline std::string as_file() {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

}  // namespace basic_filter
