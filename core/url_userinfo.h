// The user-info of a url ("xmlrpc_bin://user:password@host:port"): where it
// stands, so that the host is read behind it, and the url with it masked,
// so that no log line, dump or page shows it.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// What a masked user-info shows.
inline constexpr const char* URL_USERINFO_MASK = "****";

// Where the url's host begins: behind the user-info's '@' when there is one,
// else right behind "://"; npos without "://". The user-info reaches from
// "://" to the last '@' before the url's end or a control character, so
// that a password holding '@', '/' or blanks is masked whole (and in a text
// that goes on behind the url, rather too much than too little).
size_t url_host_start(std::string_view url);
// The text with the user-info of every url in it replaced by "****".
std::string mask_url_userinfo(std::string_view text);
// The same in place, every byte of a user-info replaced by '*' (for message
// dumps, whose lengths and layout stay as they are).
void mask_url_userinfo_bytes(char* bytes, size_t length);
