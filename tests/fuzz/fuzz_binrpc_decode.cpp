// Fuzzes the decoding of received BIN-RPC messages: frame type from byte 3,
// the rest as the received body, walked into the request table.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "registry/binrpc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < RPC_HEADER_LEN || size > 1000000 + RPC_HEADER_LEN) return 0;
  // An exact-size copy, so that any read past the received length is caught.
  std::vector<unsigned char> msg(data, data + size);
  const uint32_t body = static_cast<uint32_t>(size - RPC_HEADER_LEN);
  if (decode_bin_message(msg[3], msg.data(), body) == 1) {
    for (const rpc_request& call : *requestroot) {
      for (int32_t i = 0; i < call.count && i < 64; i++) {
        const rpc_value& v = call.param(static_cast<size_t>(i));
        if (v.vs) (void)std::strlen(v.vs->c_str());
      }
    }
  }
  free_rpc_requests();
  set_rpc_source(nullptr, 0);
  return 0;
}
