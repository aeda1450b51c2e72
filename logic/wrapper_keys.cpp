// Kind 3, the key panel: 16 status LEDs that mirror the LED_STATUS
// datapoints of a controller device and can be set from the controller.
#include <cstdlib>
#include <cstring>

#include "logic/wrapper_common.h"
#include "registry/events.h"

namespace {

// Keeps 16 LED states of two bits each in one 32-bit word: channel 1 in bits 0 and 1, channel 16
// in bits 30 and 31. Events of the source device change the word at once through
// check_keys_device. Writes through set_keys_parameter are staged in leds_pending and leds_mask
// first and take effect together on PRESS_SHORT.
uint32_t led_bits(int channel) { return 3u << (2 * (channel - 1)); }

// 0..3; any other number counts as 0.
uint32_t led_value(const char* value) {
  const long long v = wrap_num(value);
  return v >= 0 && v <= 3 ? static_cast<uint32_t>(v) : 0;
}

}  // namespace

void check_keys_device(keys_wrapper* k, const char* address, const char* datapoint, const char* value) {
  if (!k->src_address || k->src_address->size() != 10 || std::strcmp(datapoint, "LED_STATUS") != 0) return;
  // The ten-character check above makes this a full comparison of the device part; the channel
  // number follows the colon and must run to the end of the text.
  if (std::strncmp(address, k->src_address->c_str(), 10) != 0 || address[10] != ':') return;
  char* end = nullptr;
  const long channel = std::strtol(address + 11, &end, 10);
  if (end == address + 11 || *end || channel < 1 || channel > KEY_CHANNELS) return;
  const int ch = static_cast<int>(channel);
  k->leds = (k->leds & ~led_bits(ch)) | (led_value(value) << (2 * (ch - 1)));
  make_wd(k, static_cast<uint16_t>(ch));
  execute_event_put("LED_STATUS");
  send_rpc_events(0);
}

int set_keys_parameter(keys_wrapper* k, int16_t channel, const char* name, const char* value) {
  if (!std::strcmp(name, "HMSERIAL")) {
    // The address belongs to the whole device, so it is handled before the channel range check.
    if (wrapper_set_address(k, channel, value, k->src_address, true) > 0) {
      if (k->src_address)
        wrapper_query_source(k, 1, *k->src_address + ":1");
      else
        wrapper_query_source(k, 1, std::nullopt);
    }
    return 0;
  }
  if (channel < 1 || channel > KEY_CHANNELS) return 0;
  if (!std::strcmp(name, "LED_STATUS")) {
    // Only staged here: value 2 on channel 3 sets leds_pending to 0x20 under mask 0x30, while leds
    // keeps its old state.
    k->leds_pending = (k->leds_pending & ~led_bits(channel)) | (led_value(value) << (2 * (channel - 1)));
    k->leds_mask |= led_bits(channel);
  } else if (!std::strcmp(name, "PRESS_SHORT")) {
    // Takes over the staged LEDs of all channels, whichever channel was pressed; LEDs outside the
    // mask keep their state.
    k->leds = (k->leds & ~k->leds_mask) | (k->leds_pending & k->leds_mask);
    k->leds_mask = 0;
  } else if (!std::strcmp(name, "ALL_LEDS")) {
    k->leds = static_cast<uint32_t>(std::strtoull(value, nullptr, 10));
    // The whole word was replaced, so staged changes are dropped and a later PRESS_SHORT cannot
    // bring them back.
    k->leds_mask = 0;
  }
  return 0;
}

char* get_keys_parameter(keys_wrapper* k, int16_t channel, const char* name, char* buffer, int size) {
  if (!std::strcmp(name, "HMSERIAL")) return wrap_put(buffer, size, "%s", text_of(k->src_address));
  if (!std::strcmp(name, "HSS_TYPE")) return wrap_put(buffer, size, "%s", k->src_type ? k->src_type->c_str() : "unknown");
  if (!std::strcmp(name, "ERROR")) {
    checkdeviceparams(buffer, size, k->src_type, "LED_STATUS", k->src_dplist, k->src_iface, true);
    return buffer;
  }
  if (!std::strcmp(name, "ALL_LEDS")) return wrap_put(buffer, size, "%lu", static_cast<unsigned long>(k->leds));
  // The range check comes before the shift, which would be negative for channel 0.
  if (!std::strcmp(name, "LED_STATUS") && channel >= 1 && channel <= KEY_CHANNELS)
    return wrap_put(buffer, size, "%lu", static_cast<unsigned long>((k->leds >> (2 * (channel - 1))) & 3));
  return buffer;
}
