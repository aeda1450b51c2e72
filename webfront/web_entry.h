// One request from start to end: the CGI environment, the daemon's files,
// the sid, the access decision, then forwarding or the routing.
#pragma once

// Fills web.req from the CGI environment.
void load_request_from_environment();
// Serves the request in web.req (settings and status read from their files).
void serve_request();
// The program: environment, request, flush. Always 0.
int qovweb_main();
