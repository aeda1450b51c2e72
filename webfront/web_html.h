// Texts put into the front end's pages: every text from outside (file
// names, titles, paths, log lines, XML texts, request values) is escaped.
#pragma once
#include <string>
#include <string_view>

// &, <, >, " and ' as entities.
std::string html(std::string_view text);

// The log viewers' writer: &, < and > as entities, all other bytes as they
// are, gathered in a 512-byte buffer written out when more than 490 bytes wait.
class html_escaped_writer {
 public:
  ~html_escaped_writer() { flush(); }
  void write(const char* text, size_t n);
  void flush();

 private:
  char buf_[512];
  size_t used_ = 0;
};
