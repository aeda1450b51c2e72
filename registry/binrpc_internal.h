// Primitives shared by the codec's files; not for use outside the codec.
#pragma once
#include <cstddef>
#include <cstdint>

// Appends a big-endian u32 to rpc_buffer and applies the growth rule.
void rpc_put_word(uint32_t v);
// Appends one byte (no growth check: the rule keeps room for it).
void rpc_put_byte(uint8_t v);
// Appends a u32 length and the bytes, growing for the text first.
void rpc_put_text(const char* text, size_t length);

// Big-endian helpers on raw memory.
inline void rpc_store_u32(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}
inline uint32_t rpc_load_u32(const unsigned char* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// The walker's report of a position outside the body: syslog
// "analyze_data(%04X) %d %d" and a dump of the message into the debug log.
void rpc_position_error(uint32_t tag);
