// The pattern tests of universal devices: the prefix form with '?' for any
// one character, and POSIX basic regular expressions searched anywhere in
// the line. Patterns are compiled once when they change, never per line.
#pragma once
#include <regex.h>

#include <cstddef>

// The prefix test: a non-empty pattern no longer than the line whose every
// character equals the line's at that place or is '?'. *matched gets the
// number of leading characters that agreed.
bool universal_prefix_match(const char* pattern, const char* line, int* matched = nullptr);

// Compiles a pattern as a case-sensitive basic regular expression; the
// compiler's return code (0 = compiled). Patterns longer than 255 characters
// or with a repetition count above 255 are refused with REG_ESIZE, so that no
// pattern can make the compiler or the search run away.
int universal_compile(regex_t* re, const char* pattern);

// The search of a compiled pattern anywhere in the first 1023 characters of
// the line.
bool universal_regex_match(const regex_t* re, const char* line);
