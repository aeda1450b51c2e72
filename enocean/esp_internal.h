// What the ESP link's own files share: the frame writer, the ring test and
// the answer wait that processes everything else that comes meanwhile.
#pragma once
#include <cstdint>

#include "enocean/esp_link.h"

struct serial_interface;

// Writes a built ESP3 packet to the port with the link's trace; the length,
// or 0 after a short write (logged, the port disconnected).
int esp3_write_frame(serial_interface* iface, const uint8_t* bytes, int length);
// Writes a built packet or frame; the length, or 0 after a short write,
// which is logged as "write <link>" and disconnects the port.
int esp_port_write(serial_interface* iface, const uint8_t* bytes, int length, const char* link);
// One step of a ring index.
uint32_t esp_ring_step(uint32_t index, uint32_t n);
// Moves the read index to the next sync byte; false when the ring runs empty.
bool esp_seek_sync(serial_interface& iface, uint8_t sync);
// Takes every complete packet of the ring with the reader and hands it to
// the processing; the sum of their results.
int esp_receive_all(serial_interface* iface, int flag, esp_packet (*read)(serial_interface*),
                    int (*process)(serial_interface*, const esp_packet&, int));

// The next packet (ESP3) or frame (ESP2) of the port's type, or empty.
esp_packet esp_read_packet(serial_interface* iface);
// Processes a packet or frame of the port's type.
int esp_process_packet(serial_interface* iface, const esp_packet& packet, int flag);

// An answer wait: up to `polls` polls 50 ms apart. Each poll reads the port
// into the ring and takes every complete packet: the first one `wanted`
// accepts is kept, later ones it accepts are dropped (drop_more) or
// processed like every other packet. The current event device is the same
// after the wait as before it.
struct esp_wait_rule {
  bool (*wanted)(const esp_packet& packet);
  bool drop_more;
};
struct esp_wait_result {
  esp_packet packet;  // empty when nothing came
  int polls = 0;      // polls before the one that brought it
};
esp_wait_result esp_wait_answer(serial_interface* iface, int polls, const esp_wait_rule& rule);

// Saves the current event device and puts it back when it goes.
class esp_wd_guard {
 public:
  esp_wd_guard();
  ~esp_wd_guard();
  esp_wd_guard(const esp_wd_guard&) = delete;
  esp_wd_guard& operator=(const esp_wd_guard&) = delete;

 private:
  uint32_t serial_;
  uint16_t type_;
  uint16_t channel_;
};

// The module's answer to a send: 1 for RET_OK (ESP3) or OK (ESP2); a missing
// answer is traced, any other code logged with the context text; then 0.
int esp3_answer_ok(serial_interface* iface, const char* context);
int esp2_answer_ok(serial_interface* iface, const char* context);
