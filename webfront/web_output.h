// Writing the answer: bytes and formatted text to the response, and the
// fixed header sets of the front end (every line ends in CR LF, a blank line
// ends the header).
#pragma once
#include <cstddef>
#include <string_view>

#include "core/log.h"

void out_write(const void* bytes, size_t n);
void out_text(std::string_view text);
void out_printf(const char* fmt, ...) QOV_PRINTF(1, 2);
// Flushes the response (before a command writes into it, and at the end).
void out_flush();
// Whether the reader of the response went away (the web server closed the
// pipe): loops over lines ask for every line and stop, since nobody reads
// on. The pipe is looked at only every so many calls.
bool output_gone();

enum header_set_id : int {
  HS_PLAIN_200,  // with the content type given (text/html when none)
  HS_PAGE_200,
  HS_400,
  HS_401,
  HS_404,        // text/html, or with the charset when utf8 is set
  HS_500,        // with its body "<h1>Permission denied!</h1>"
  HS_403,        // a request from another site
};
void write_header_set(header_set_id id, const char* content_type = nullptr, bool utf8 = false);

// "<h1>%s</h1>\r\n" with the text: the body of refusals.
void write_h1(const char* text);
