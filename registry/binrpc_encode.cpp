// Writers of BIN-RPC values: into rpc_buffer, and into a caller's buffer.
#include <cmath>
#include <cstring>

#include "registry/binrpc.h"
#include "registry/binrpc_internal.h"

void split_rpc_double(double v, int32_t& mantissa, int32_t& exponent) {
  mantissa = 0;
  exponent = 0;
  // NaN and infinity have no mantissa/exponent form on the wire; they go as 0.
  if (!std::isfinite(v) || v == 0.0) return;
  int e = 0;
  const double m = std::frexp(v, &e);  // 0.5 <= |m| < 1
  mantissa = static_cast<int32_t>(std::trunc(std::ldexp(m, 30)));
  exponent = e;
}

namespace {

size_t text_length(const char* text) { return text ? std::strlen(text) : 0; }

uint8_t wire_bool(int v) {
  if (v >= 1) return 1;
  if (v == -1) return 2;
  return 0;
}

}  // namespace

// ---- rpc_buffer ----

void putlongonly(uint32_t v) { rpc_put_word(v); }

void putlong(int32_t v) {
  rpc_put_word(RPC_INTEGER);
  rpc_put_word(static_cast<uint32_t>(v));
}

void putbool(int v) {
  rpc_put_word(RPC_BOOL);
  rpc_put_byte(wire_bool(v));
}

void putdouble(double v) {
  int32_t m, e;
  split_rpc_double(v, m, e);
  rpc_put_word(RPC_DOUBLE);
  rpc_put_word(static_cast<uint32_t>(m));
  rpc_put_word(static_cast<uint32_t>(e));
}

void putstringonly(const char* text) { rpc_put_text(text, text_length(text)); }
void putstringonly(const std::string& text) { rpc_put_text(text.data(), text.size()); }

void putstring(const char* text) {
  rpc_put_word(RPC_STRING);
  putstringonly(text);
}
void putstring(const std::string& text) {
  rpc_put_word(RPC_STRING);
  putstringonly(text);
}

void putstructnum(uint32_t n) {
  rpc_put_word(RPC_STRUCT);
  rpc_put_word(n);
}

void putarraynum(uint32_t n) {
  rpc_put_word(RPC_ARRAY);
  rpc_put_word(n);
}

void putstructelementlong(const char* key, int32_t v) {
  putstringonly(key);
  putlong(v);
}

void putstructelementdouble(const char* key, double v) {
  putstringonly(key);
  putdouble(v);
}

void putstructelementbool(const char* key, int v) {
  putstringonly(key);
  putbool(v);
}

void putstructelementstring(const char* key, const char* text) {
  putstringonly(key);
  putstring(text);
}
void putstructelementstring(const char* key, const std::string& text) {
  putstringonly(key);
  putstring(text);
}

void putstructelementarray(const char* key, uint32_t n) {
  putstringonly(key);
  putarraynum(n);
}

void putstructelementstruct(const char* key, uint32_t n) {
  putstringonly(key);
  putstructnum(n);
}

// ---- caller's buffer ----

uint32_t _putlongonly(unsigned char* buffer, uint32_t offset, uint32_t v) {
  rpc_store_u32(buffer + offset, v);
  return offset + 4;
}

uint32_t _putlong(unsigned char* buffer, uint32_t offset, int32_t v) {
  offset = _putlongonly(buffer, offset, RPC_INTEGER);
  return _putlongonly(buffer, offset, static_cast<uint32_t>(v));
}

uint32_t _putbool(unsigned char* buffer, uint32_t offset, int v) {
  offset = _putlongonly(buffer, offset, RPC_BOOL);
  buffer[offset] = v != 0 ? 1 : 0;
  return offset + 1;
}

uint32_t _putdouble(unsigned char* buffer, uint32_t offset, double v) {
  int32_t m, e;
  split_rpc_double(v, m, e);
  offset = _putlongonly(buffer, offset, RPC_DOUBLE);
  offset = _putlongonly(buffer, offset, static_cast<uint32_t>(m));
  return _putlongonly(buffer, offset, static_cast<uint32_t>(e));
}

uint32_t _putstringonly(unsigned char* buffer, uint32_t offset, const char* text) {
  const uint32_t n = static_cast<uint32_t>(text_length(text));
  offset = _putlongonly(buffer, offset, n);
  if (n) std::memcpy(buffer + offset, text, n);
  return offset + n;
}

uint32_t _putstring(unsigned char* buffer, uint32_t offset, const char* text) {
  offset = _putlongonly(buffer, offset, RPC_STRING);
  return _putstringonly(buffer, offset, text);
}

uint32_t _putstructnum(unsigned char* buffer, uint32_t offset, uint32_t n) {
  offset = _putlongonly(buffer, offset, RPC_STRUCT);
  return _putlongonly(buffer, offset, n);
}

uint32_t _putarraynum(unsigned char* buffer, uint32_t offset, uint32_t n) {
  offset = _putlongonly(buffer, offset, RPC_ARRAY);
  return _putlongonly(buffer, offset, n);
}

uint32_t _putstructelementlong(unsigned char* buffer, uint32_t offset, const char* key,
                               int32_t v) {
  offset = _putstringonly(buffer, offset, key);
  return _putlong(buffer, offset, v);
}

uint32_t _putstructelementstring(unsigned char* buffer, uint32_t offset, const char* key,
                                 const char* text) {
  offset = _putstringonly(buffer, offset, key);
  return _putstring(buffer, offset, text);
}
