// Count fields filled in after their items.
#include "registry/binrpc.h"
#include "registry/descriptions.h"

// The last four bytes written so far are the count field; with fewer than four written the result
// is 0, which patch_rpc_count ignores.
uint32_t rpc_count_offset() {
  const uint32_t pos = rpc_position();
  return pos >= 4 ? pos - 4 : 0;
}

void patch_rpc_count(uint32_t offset, uint32_t count) {
  if (!broot || bsize == 0 || offset < RPC_HEADER_LEN || offset + 4 > rpc_length()) return;
  unsigned char* p = broot + offset;
  // Big-endian: 300 becomes 00 00 01 2C.
  p[0] = static_cast<unsigned char>(count >> 24);
  p[1] = static_cast<unsigned char>(count >> 16);
  p[2] = static_cast<unsigned char>(count >> 8);
  p[3] = static_cast<unsigned char>(count);
}
