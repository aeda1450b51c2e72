// Text utilities shared by the whole daemon: in-place cleaning, comparison,
// hex digits and dumps, "~" escapes of command texts, URL coding and the
// lookup of query and form parameters, XML escaping, base64, '_'-lists,
// placeholder replacement, line and word reading, formatted socket output.
//
// Texts are NUL-terminated byte strings. A "blank" is a byte whose value
// read as a signed 8-bit number is at most 32: the controls, the space and
// every byte from 0x80 to 0xFF.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>

#include "core/log.h"

// True for a blank byte (signed value at most 32).
inline bool is_blank(char c) { return static_cast<signed char>(c) <= 32; }

// ---- In-place cleaning (text_clean.cpp) ----

// Removes leading and trailing blanks; returns the text.
char* trim(char* text);
// As trim, and every inner run of blanks becomes one space.
char* trim_blanks(char* text);
// Removes every blank.
char* remove_whitespaces(char* text);
// Every byte other than A-Z, a-z, 0-9, '-' and '.' becomes '_'; NULL ignored.
char* fix_param(char* text);
// A port name as a DEVICE setting takes it: one word of at most max bytes,
// without blanks, control bytes or quotes (the store keeps it between
// single quotes as one word). The empty name (any port) is one.
bool is_port_name(const char* text, size_t max);
// a-z to A-Z in place; returns the text.
char* upcase(char* text);
// Drops trailing zeros behind the decimal point down to `keep` decimals, and
// the point itself when nothing remains behind it.
void trim_float(char* text, int16_t keep);
// Copies src without leading blanks and without one pair of enclosing single
// quotes, at most n characters; dst must hold n + 1 bytes. Returns dst.
char* clean_string(char* dst, const char* src, size_t n);

// std::string forms of trim for callers that hold std::string.
std::string trim_copy(const std::string& text);

// ---- Comparison and tests (text_compare.cpp) ----

// Case-insensitive (a-z as A-Z) comparison of at most n positions; the
// difference of the last compared bytes (unsigned), 0 when equal.
int strncmpi(const char* a, const char* b, size_t n);
// 1 for a text of at least 8 bytes beginning http://, https://, ftp:// or
// ftps:// (scheme in any case), else 0.
int isURL(const char* text);
// seconds * 1000 + microseconds / 1000, wrapping in 32 bits.
uint32_t milliseconds(long seconds, long microseconds);
// Equal texts (a parameter name and the name it is tested for).
inline bool same_text(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

// ---- Hex (text_hex.cpp) ----

int ishex(int c);
// 0..15 for a hex digit of either case, 0 for any other byte.
int hex2nibble(int c);
// Upper-case hex digit of the low 4 bits.
char nibble2hex(int value);
// The byte of the first two hex digits; one digit gives digit * 16.
uint8_t hex2byte(const char* text);
// A decimal digit's value, otherwise the byte's lower-case code minus 87.
int from_hex(int c);
// Two upper-case hex digits per byte into out (size >= 4); an output that
// does not fit ends with '.'. Returns the number of bytes converted.
int convert_buf2hex(char* out, size_t size, const unsigned char* bytes, size_t count);
// In place: escape followed by two hex digits becomes that byte ("~22" -> ").
char* substitute_hexcodes(char escape, char* text);

// ---- URL and parameters (text_url.cpp) ----

// Unreserved bytes kept, space as '+', every other byte as %XX (as %xx with
// lower_hex, the file browser's links).
std::string url_encode(const char* text, bool lower_hex = false);
// At most n bytes of text: '+' -> space, %XX -> byte (digits unchecked).
std::string url_decode(const char* text, size_t n);
// The URL-decoded value of a query parameter of the URL; none when missing
// or empty. The last pair with that key wins; a pair without '=' is skipped.
std::optional<std::string> get_par(const char* name, const char* url);
// Value of name=... in an '&'-separated form text, '+' and %XX decoded.
std::optional<std::string> get_param(const char* name, const char* text);
// Value of name=... with the given delimiter, not decoded.
std::optional<std::string> get_param_delim(const char* name, const char* text, char delimiter);
// The lookup behind get_param and get_param_delim.
std::optional<std::string> find_param_value(const char* name, const char* text, char delimiter);
// A number of a form or query: the decimal number the text begins with
// (leading blanks skipped, as strtol reads it) when it lies within
// [lowest, highest]; none for a text without a number or one outside.
std::optional<long> number_in_range(const std::string& text, long lowest, long highest);

// ---- XML escaping (text_xml.cpp) ----

// Last result of encode_xml: at most 199 characters and a NUL.
extern char xmlencoded[200];
// '<', '>' and '&' as entities, into xmlencoded (an entity that does not fit
// whole ends the output). The result is valid until the next call.
const char* encode_xml(const char* text);
// '<', '>', '&', '"' and ''' as entities, for texts from outside that go into
// a page or an XML document (valid in both); any length.
std::string escape_markup(const char* text);
// The character data of an XML element as text: the five named entities and
// numeric references (decimal and "x" hexadecimal, written as UTF-8) turned
// back into characters; anything else, an unknown entity too, stays as it is.
std::string decode_xml_entities(const char* text);

// ---- Base64 (text_base64.cpp) ----

// direction 0: table[value] = character; else table[character] = value.
void initB64(uint8_t direction, unsigned char table[128]);
// Standard base64 with '=' fill; out holds 4 * ceil(n / 3) + 1 bytes.
// Returns the text length (0 and "" for n 0).
int encodeB64(char* out, const unsigned char* in, size_t n);
// Decodes whole groups of four from the first min(strlen, maximum)
// characters; out holds 3 * (maximum / 4) bytes. Not NUL-terminated.
int decodeB64(unsigned char* out, const char* text, size_t maximum);

// ---- '_'-lists, slots and placeholders (text_lists.cpp) ----

// Copy of a '_'-list to be cut; none for a NULL list.
std::optional<std::string> create_stringelements(const char* list);
// Replaces every '_' of the copy by NUL; the number of elements (0 for "").
int count_stringelements(std::string& copy);
// Element n (from 1; n below 2 gives the first) of a cut copy.
const char* get_stringelement(int n, const std::string& copy);
// Reallocates the heap text in *slot to the new text's size and copies it in.
char* resize_parameter(char** slot, const char* text);
// Every occurrence of find replaced (left to right, not overlapping, the
// replacements not searched again). An empty text or find returns the text.
std::string strreplace(std::string text, const char* find, const char* replacement);

// ---- Line, word and formatted I/O (text_io.cpp) ----

// Waits up to `seconds` for fd to become readable, then reads one line byte
// by byte ('\r' skipped, '\n' not stored, at most size - 1 bytes). Returns
// the bytes stored; -1 on time-out (errno ETIMEDOUT) or error; 0 for no buffer.
int readline(char* buffer, int size, int fd, int seconds);
// Next word of a store line: leading blanks (0..32) skipped, a word in single
// quotes may hold blanks (dropped when strip is non-zero), stops before CR/LF
// (put back). At most size - 1 bytes stored, the rest of the word dropped.
void get_delimit_string(FILE* stream, char* out, int strip, int size);
// printf to a socket (send, MSG_NOSIGNAL) or descriptor (write) in one call;
// output longer than the format plus 1024 bytes is cut. Nothing for fd 0.
void write_st(int is_socket, int fd, const char* fmt, ...) QOV_PRINTF(3, 4);
// The whole printf text of the format and values, not cut.
std::string vformat_text(const char* fmt, va_list ap);
// printf into a buffer of `size` bytes, cut to fit (a value slot's buffer).
void put_text(char* out, int size, const char* fmt, ...) QOV_PRINTF(3, 4);
void send_st(int unused, int sock, const char* fmt, ...) QOV_PRINTF(3, 4);
// 1 with the file's modification time and size, 0 when it cannot be examined.
int get_smtime(const char* path, time_t* mtime, uint64_t* size);
// Opens a file for reading only when it is a regular file, without blocking on
// a FIFO or device at the path; none otherwise (errno ENOENT when missing,
// EINVAL when it is not a regular file).
FILE* fopen_regular(const char* path, const char* mode = "r");
// Reads one line of at most max characters (without its line end) into line.
// A longer line is passed over without being kept: *too_long is set and line
// is empty. False at the end of the file.
bool read_bounded_line(FILE* f, std::string& line, size_t max, bool* too_long);
// The longest line the small configuration readers keep (rega.conf, key files).
constexpr size_t CONFIG_READ_LINE_MAX = 4096;

// The text as one single-quoted shell word ('\'' for each quote), so that a
// file or folder name the daemon puts into a command line stays one argument.
std::string shell_quote(const std::string& text);

// ---- Formats read from files (text_format.cpp) ----

// Whether the printf conversions of a format read from a file (a text block)
// take exactly the kinds of the signature, in order: 'd' an int, 's' a text.
// Flags, width, precision and the length modifiers h and hh are allowed;
// "%%" is a percent sign; conversions may name their values by position
// ("%2$d") when all of them do and every value is used. Such a format is
// checked before it is used.
bool printf_kinds_match(const char* format, const char* signature);
