// The page number "m" of a page request, read the one way both the front
// end and the daemon's page server read it: the last "m" of the query,
// URL-decoded, taken only as a plain decimal from 0 to 2147483647.
#pragma once
#include <cstdint>

struct page_field {
  enum state_kind { absent, number, malformed };
  state_kind state = absent;
  int32_t value = 0;  // the page when state is number, else 0
};

// The query's "m": absent (missing or empty), a number, or malformed (a
// sign, a blank, anything other than digits, or more than 2147483647).
page_field read_page_field(const char* url);
