// The daemon's own HTTP pages: what the main loop calls.
//
// Page connections are read a piece at a time as their bytes arrive, like
// the RPC connections, and each request is answered once it is whole; a
// page that lists the controller's devices waits for the controller's
// script engine without holding the loop. Nothing here waits for a peer.
#pragma once
#include <netinet/in.h>

// Takes a connection accepted on the HTTP listener: it is watched from now
// on and served as its request arrives; the pages close it when done.
void process_http_request(int fd, const sockaddr_in& peer);
// Serves a readable descriptor when it is one of the pages' (a page
// connection or its controller query); false for any other descriptor.
bool serve_page_descriptor(int fd);
// Ends the requests whose time ran out and moves the controller queries on;
// called by the main loop after every wait.
void expire_page_connections();
// Closes every page connection (stop and restart).
void close_page_connections();
// Page connections open now.
int page_connections_open();
