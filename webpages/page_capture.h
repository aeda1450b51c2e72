// Text that other parts of the daemon write to a socket (the families'
// listings, the core's status sections), taken in before it reaches the
// page: its own markup kept, anything else that would be markup escaped,
// and secrets masked.
#pragma once
#include <functional>
#include <string>

// What the writer sends to the socket it is given (a socket pair's end that
// never blocks the loop; what does not fit is lost, not waited for).
std::string capture_output(const std::function<void(int sock)>& writer);

// A text as page text: the simple markup of the daemon's own texts (<b>,
// <i>, <span> and <font> with a plain style or colour, links into the front
// end's file view, their end tags) and entities stay, every other '<', '>',
// '&', '"' and '\'' is escaped.
std::string page_markup(const std::string& text);

// Secrets inside a text shown on a page: the password of credentials in a
// URL or a share ("//user:secret@"), and the value of password, pass, passwd, pw,
// apikey, api_key and token options ("password=secret", "-p secret" is not
// recognised), each as "****".
std::string mask_secrets(const std::string& text);

// capture_output, then page_markup and mask_secrets, then sent to the page.
void send_captured(int sock, const std::function<void(int sock)>& writer);
