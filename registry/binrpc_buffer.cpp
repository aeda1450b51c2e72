// The growable output buffer rpc_buffer and the read bounds of a received
// message.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "core/log.h"
#include "registry/binrpc.h"
#include "registry/binrpc_internal.h"

unsigned char* broot = nullptr;
unsigned char* bptr = nullptr;
uint32_t bsize = 0;
uint32_t blen = 0;
uint8_t btype = 0;
const unsigned char binheader[RPC_HEADER_LEN] = {'B', 'i', 'n', 0x00, 0, 0, 0, 0};

namespace {

// The heap behind broot while a message is being built.
std::vector<unsigned char> storage;

bool writable() { return broot != nullptr && bsize != 0; }
uint32_t used() { return static_cast<uint32_t>(bptr - broot); }
uint32_t free_bytes() { return bsize - used(); }

// Sets the capacity; on failure the message is dropped (logged), so that
// every later writer does nothing and the message is never sent.
bool resize_to(uint64_t capacity) {
  const uint32_t offset = used();
  if (capacity > UINT32_MAX) {
    write_syslog(3, "check_rpc_bufsize(%u) - realloc(%llu) failed!", offset,
                 static_cast<unsigned long long>(capacity));
    free_rpc();
    return false;
  }
  try {
    storage.resize(static_cast<size_t>(capacity));
  } catch (const std::bad_alloc&) {
    write_syslog(3, "check_rpc_bufsize(%u) - realloc(%llu) failed!", offset,
                 static_cast<unsigned long long>(capacity));
    free_rpc();
    return false;
  }
  broot = storage.data();
  bptr = broot + offset;
  bsize = static_cast<uint32_t>(capacity);
  return true;
}

// Growth after a tag, count, integer or double half.
void grow_after_word() {
  if (free_bytes() < RPC_MIN_FREE) resize_to(uint64_t(bsize) + RPC_GROW_STEP);
}

}  // namespace

void init_rpc(int kind) {
  free_rpc();
  try {
    storage.assign(RPC_INITIAL_SIZE, 0);
  } catch (const std::bad_alloc&) {
    write_syslog(3, "init_rpc(%d) - malloc(%d) failed!", kind, static_cast<int>(RPC_INITIAL_SIZE));
    storage = {};
    return;
  }
  broot = storage.data();
  bsize = RPC_INITIAL_SIZE;
  std::memcpy(broot, binheader, RPC_HEADER_LEN);
  broot[3] = kind == 0 ? BINRPC_RESPONSE : BINRPC_REQUEST;
  bptr = broot + RPC_HEADER_LEN;
}

void check_rpc_bufsize(uint32_t n) {
  if (!writable()) return;
  if (int64_t(bsize) - used() - n <= int64_t(RPC_MIN_FREE) - 1)
    resize_to(uint64_t(bsize) + n + RPC_GROW_STEP);
}

bool is_empty_rpc() { return writable() && used() == RPC_HEADER_LEN; }

void dump_buffer(const unsigned char* buffer, int length, int kind) {
  if (!log_file_active()) return;  // nobody would read it
  ddprintf("DUMP: %d bytes - %d\n", length, kind);
  if (buffer) dump_data(buffer, std::min(length, RPC_DUMP_LIMIT));
}

uint32_t rpc_length() { return writable() ? used() : 0; }

uint32_t set_rpc_length() {
  if (!writable()) return 0;
  rpc_store_u32(broot + 4, used() - RPC_HEADER_LEN);
  return used();
}

void free_rpc() {
  storage = {};
  broot = nullptr;
  bptr = nullptr;
  bsize = 0;
}

std::vector<unsigned char> take_rpc_message() {
  std::vector<unsigned char> out;
  if (writable()) {
    storage.resize(used());
    out.swap(storage);
  }
  free_rpc();
  return out;
}

void set_rpc_source(unsigned char* body, uint32_t length) {
  free_rpc();
  broot = body;
  bptr = body;
  blen = body ? length : 0;
}

uint32_t rpc_position() { return broot ? static_cast<uint32_t>(bptr - broot) : 0; }

void rpc_put_word(uint32_t v) {
  if (!writable()) return;
  if (free_bytes() < 4 && !resize_to(uint64_t(bsize) + RPC_GROW_STEP)) return;
  rpc_store_u32(bptr, v);
  bptr += 4;
  grow_after_word();
}

void rpc_put_byte(uint8_t v) {
  if (!writable()) return;
  if (free_bytes() < 1 && !resize_to(uint64_t(bsize) + RPC_GROW_STEP)) return;
  *bptr++ = v;
}

void rpc_put_text(const char* text, size_t length) {
  if (length > UINT32_MAX) length = 0;  // cannot be framed; sent as an empty text
  rpc_put_word(static_cast<uint32_t>(length));
  if (!writable() || length == 0) return;
  if (free_bytes() < RPC_MIN_FREE + length &&
      !resize_to(uint64_t(bsize) + length + RPC_GROW_STEP))
    return;
  std::memcpy(bptr, text, length);
  bptr += length;
}
