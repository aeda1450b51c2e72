// Writing page text on a page connection: the HTTP heads, whole texts and
// printf texts, HTML escaping, and the numbered text blocks of the add-on's
// block file used as printf formats.
#pragma once
#include <cstdarg>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/log.h"

// Seconds a page connection may refuse to take more text before its output
// is given up (the remaining writes then fail at once).
inline constexpr int PAGE_SEND_TIMEOUT = 2;

// Prepares an accepted connection for the page's blocking writes: a peer
// that stops reading holds the loop for at most PAGE_SEND_TIMEOUT seconds.
void prepare_page_output(int sock);

// Sends all of the text; a peer that stops reading ends the connection's output.
void page_send(int sock, std::string_view text);
// printf to the page, not cut.
void page_printf(int sock, const char* fmt, ...) QOV_PRINTF(2, 3);

// "HTTP/1.1 " and the status lines: 400, 401, 404, 200 (text/html) or
// nothing more for any other status, then "Connection: Close" and the empty
// line.
void send_http_header(int sock, int status);
// The page header of every page: send_http_header(sock, 200).
void write_page_header(int sock);

// &, <, >, " and ' as entities: for every text from outside in a page.
std::string html_escape(std::string_view text);

// ---- Text blocks as printf formats ----------------------------------------

// Whether the printf conversions of a block take exactly the kinds of the
// signature, in order: 'd' an int, 's' a text. Flags, width, precision and
// the length modifiers h and hh are allowed; "%%" is a percent sign.
bool block_format_matches(const std::string& format, const char* signature);

// Block n formatted with the values (kinds in signature), or none when the
// block is missing or its conversions do not take these values (logged at
// level 3).
std::optional<std::string> format_block(int n, const char* signature, ...);
std::optional<std::string> vformat_block(int n, const std::string& text, const char* signature, va_list ap);

namespace page_detail {
constexpr char kind_of(int) { return 'd'; }
constexpr char kind_of(const char*) { return 's'; }
void send_block(int sock, int n, const char* signature, ...);
}  // namespace page_detail

// Prints block n with the page's values (ints and texts); a block whose
// conversions do not take them prints nothing.
template <class... A>
void print_block(int sock, int n, A... args) {
  static_assert((... && (std::is_same_v<A, int> || std::is_same_v<A, const char*>)),
                "blocks take ints and texts");
  const char signature[] = {page_detail::kind_of(args)..., '\0'};
  page_detail::send_block(sock, n, signature, args...);
}
// The same for a block text the page prepared itself (selection marks set).
void print_block_text(int sock, int n, const std::string& text);
