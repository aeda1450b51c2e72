// Which part of the front end answers a request: the file browser, the
// maintenance actions and the Alpha2 editor by their query parameters, then
// the page table by "m".
#pragma once
#include <cstdint>

// Reads the query's page number "m" once into the request; an "m" that is
// not a plain decimal from 0 to 2147483647 is answered 400 here (true).
bool refuse_malformed_page_number();

// What the request still needs once the routing is through.
enum class route_end { answered, daemon_down };
route_end route_request();

// Whether the request names a maintenance action: answered here, a POST too
// (the root password comes in the body).
bool maintenance_request();

// Whether a caller without full rights may read this page of the daemon.
bool limited_page_allowed(int32_t page);
