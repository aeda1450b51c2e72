// The DALI family on arbitrary input: the first byte picks what the rest
// is. 0: gateway answers (each a length byte, a gateway byte and the data)
// for lamps of two gateways; 1: store lines of a lamp, then what it reads
// back and writes; 2: parameter writes (a name byte, a channel byte, the
// value up to a NUL). No crash, the bus list stays bounded, the ring
// indexes stay in range.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/serial_iface.h"
#include "enocean/dali_bus.h"
#include "enocean/dali_device.h"
#include "enocean/esp_link.h"
#include "enocean/esp_receive.h"
#include "registry/address_list.h"
#include "registry/device.h"
#include "registry/events.h"

namespace {

const char* const names[] = {"ID",       "STATE",   "LEVEL",     "OLD_LEVEL",  "TOGGLE",     "RGBW",
                             "COLOR",    "SEND",    "SEND_CMD",  "DAPC_LEVEL", "RAMP_TIME",  "FADE_TIME",
                             "FADE_RATE", "ON_TIME", "GOTO_SCENE", "RESET",     "CODE",       "CHANNELS",
                             "BIDI",     "DEVICE",  "SCENE_SHORT", "PRESS_LONG", "STICKY_UNREACH"};

void check_buses() {
  int n = 0;
  for (const dali_bus* b = dalibus; b; b = b->next) {
    if (++n > DALI_MAX_BUSES || b->rd >= DALI_RING || b->wr >= DALI_RING) __builtin_trap();
  }
}

void clear_all() {
  while (device_list) internal_delete_device(device_list->type, device_list->serial);
  while (dalibus) {
    dali_bus* next = dalibus->next;
    delete dalibus;
    dalibus = next;
  }
  free_address_list();
  rpc_events.clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  dali_send_free = false;  // nothing is handed to a module
  block_query = 1;
  serial_interface port;
  std::snprintf(port.tty, sizeof port.tty, "ttyFZ");
  port.type = IFACE_ESP3;
  const uint32_t gateways[2] = {esp_id_of_number(0x01020304), esp_id_of_number(0xFF000001)};
  dali_device* lamps[4] = {};
  const int numbers[4] = {1, 1001, 2001, 3001};
  for (int i = 0; i < 4; i++) {
    lamps[i] = as_dali(internal_add_device(39, numbers[i], nullptr, 0, nullptr, "CHANNELS=4"));
    if (!lamps[i]) continue;
    lamps[i]->code = gateways[i & 1];
    lamps[i]->flags |= DALI_BIDI | DALI_CYCLIC_INFO;
    for (int c = 0; c < 4; c++) lamps[i]->id[c] = static_cast<uint8_t>(c * 21 + i);
    get_dalibus(lamps[i]->code, "ttyFZ");
  }
  const int what = data[0] % 3;
  size_t off = 1;
  if (what == 0) {
    while (off + 2 <= size) {
      size_t n = data[off] % 24;
      const uint8_t g = data[off + 1];
      off += 2;
      if (n > size - off) n = size - off;
      const uint32_t id = g < 128 ? gateways[g & 1] : esp_id_of_number(0x10000000u + g);
      process_dali_esp_received(&port, id, static_cast<int>(n), data + off, -(g & 0x7F));
      off += n;
      check_buses();
    }
  } else if (what == 1 && lamps[1]) {
    FILE* f = fmemopen(const_cast<uint8_t*>(data + 1), size - 1, "r");
    if (f) {
      std::string line;
      _load_dali_paramset(lamps[1], f, &line, "2.13.1");
      std::fclose(f);
    }
    char out[64];
    for (int16_t ch = -1; ch <= 5; ch++)
      for (const char* n : names) _get_dali_parameter(lamps[1], ch, n, out, sizeof out);
    FILE* sink = std::fopen("/dev/null", "w");
    if (sink) {
      _save_dali_paramset(lamps[1], sink);
      std::fclose(sink);
    }
  } else {
    while (off + 2 <= size) {
      const char* name = names[data[off] % (sizeof names / sizeof names[0])];
      const auto ch = static_cast<int16_t>(static_cast<int8_t>(data[off + 1]) % 6);
      off += 2;
      std::string value;
      while (off < size && data[off]) value += static_cast<char>(data[off++]);
      off++;
      dali_device* d = lamps[(data[0] >> 2) & 3];
      if (d) _set_dali_parameter(d, ch, name, value.c_str());
      check_buses();
    }
    for (dali_device* d : lamps)
      if (d) _check_dali_timer(d, 1);
  }
  check_buses();
  clear_all();
  return 0;
}
