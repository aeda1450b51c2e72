// Any packet handed to the KLF 200 dispatcher and the gateway-level handling
// of the receive loop: every command code with every length, notifications
// for unknown nodes and sessions. Nothing is read past the packet's L bytes
// (the packet is exactly L + 1 bytes long here).
#include <cstdint>
#include <cstring>
#include <vector>

#include "gateways/klf200_dispatch.h"
#include "tests/fuzz/klf200_fuzz_devices.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  serial_interface& p = klffuzz::ready_port();
  // The last byte sets the start-up phase and the trace mark; L as the first
  // byte says when the input holds that many bytes, else as many as there are.
  const uint8_t flags = data[size - 1];
  size--;
  const uint8_t L = static_cast<uint8_t>(std::min<size_t>(data[0] < 3 ? 3 : data[0], std::min<size_t>(size, 254)));
  std::vector<uint8_t> packet(data, data + L);
  packet[0] = L;
  packet.push_back(klf200_checksum(packet.data()));
  TTY_KLF200_connecting = static_cast<uint8_t>(flags & 3);
  klf200_dispatch_packet(&p, packet.data(), (flags >> 2) & 3);
  klf200_gateway_frame(&p, packet.data());
  drain_klf200_sendbuffer(&p);
  if (p.fd < 0) klffuzz::ready_port();
  return 0;
}
