// The daemon's own HTTP pages: what the core calls.
#pragma once
#include <netinet/in.h>

// Reads one HTTP request from the accepted connection, serves it and closes
// the descriptor before it returns.
void process_http_request(int fd, const sockaddr_in& peer);
