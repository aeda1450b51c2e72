// The answer of the redirect CGI: a permanent redirect to the add-on's page on
// the host the client asked for.
#pragma once
#include <string>

inline constexpr const char* addon_page_path = "/addons/qovd/index.ccc";

// Whether a Host value is safe to put into the Location header: empty, or a
// host name, IPv4 address or bracketed IPv6 address with an optional ":port".
bool is_plain_http_host(const char* host);

// The complete response head for the given HTTP_HOST value (null: unset).
std::string redirect_response(const char* http_host);
