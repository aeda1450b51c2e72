// Reading the DALI devices' values, and their line in the settings listing.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "core/strutil.h"
#include "enocean/dali_device.h"
#include "enocean/esp_link.h"

namespace {

// One address: "G" and the group, "B" for broadcast, or the short address.
std::string address_text(uint8_t address) {
  if (address == DALI_BROADCAST) return "B";
  char text[8];
  // The low six bits are the number, so the longest text is "G63" and fits the buffer.
  std::snprintf(text, sizeof text, "%s%u", address & DALI_GROUP ? "G" : "", address & 63u);
  return text;
}



// An unknown name leaves out as the caller prepared it, which is empty. The channel count is
// stored less one: a field of 3 reads as 4.
void device_value(const dali_device* d, const char* name, char* out, int size) {
  if (same_text(name, "CHANNELS"))
    put_text(out, size, "%d", static_cast<int>(d->flags & DALI_CHANNELS_MASK) + 1);
  else if (same_text(name, "DEVICE"))
    put_text(out, size, "%s", d->iface_name);
  else if (same_text(name, "CODE"))
    put_text(out, size, "%08X", esp_id_number(d->code));
  else if (same_text(name, "CYCLIC_INFO_MSG"))
    put_text(out, size, "%d", d->flags & DALI_CYCLIC_INFO ? 1 : 0);
  else if (same_text(name, "BIDI"))
    put_text(out, size, "%d", d->flags & DALI_BIDI ? 1 : 0);
}

// Formats one value of channel index i, which has to be valid already; a name not listed writes
// nothing.
void channel_value(const dali_device* d, int i, const char* name, char* out, int size) {
  const uint8_t state = d->state[i];
  if (same_text(name, "ID")) {
    put_text(out, size, "%s", dali_id_text(d, i).c_str());
  } else if (same_text(name, "SCENE_SHORT")) {
    put_text(out, size, "%u", d->scene0[i] & 15u);
  } else if (same_text(name, "SCENE_LONG")) {
    put_text(out, size, "%u", d->scene1[i] & 15u);
  } else if (same_text(name, "STATE")) {
    put_text(out, size, "%d", state ? 1 : 0);
  } else if (same_text(name, "LEVEL")) {
    // 254 and 255 both read as full level and 0 as off, without going through the conversion; the
    // percentage for the rest is scaled to 0..1.
    const double level = state >= 254 ? 1.0 : state == 0 ? 0.0 : dali_level_to_percent(state) / 100.0;
    put_text(out, size, "%.3f", level);
  } else if (same_text(name, "RGBW")) {
    // One byte each for R, G, B and W from the top down: 0xFF000A20 reads as rgb(255,0,10,32).
    put_text(out, size, "rgb(%u,%u,%u,%u)", d->rgbw >> 24, (d->rgbw >> 16) & 255, (d->rgbw >> 8) & 255, d->rgbw & 255);
  } else if (same_text(name, "DAPC_LEVEL")) {
    put_text(out, size, "%u", state);
  } else if (same_text(name, "RESET")) {
    put_text(out, size, "0");
  } else if (same_text(name, "WORKING")) {
    put_text(out, size, "%d", d->status[i] & DALI_WORKING ? 1 : 0);
  } else if (same_text(name, "IODEVICE_COMERROR")) {
    put_text(out, size, "%d", d->status[i] & DALI_COMERROR ? 1 : 0);
  }
}

}  // namespace

std::string dali_id_text(const dali_device* d, int i) {
  std::string text;
  // DALI_ALT_SET tells that an alternative address exists, so that address 0 can be told from
  // none; 0x7F drops the top bit before formatting. Alternative 5 with ID 3 gives "5:3".
  if (d->alt_address[i] & DALI_ALT_SET) text = address_text(d->alt_address[i] & 0x7F) + ":";
  return text + address_text(d->id[i]);
}

// Channel -1 reads device settings, 0 the reachability flags and a positive number a lamp or key
// channel. The result is out itself, holding an empty string when the device, name or channel
// yields no value.
char* _get_dali_parameter(device* dev, int16_t channel, const char* name, char* out, int size) {
  if (!out || size <= 0) return out;
  // Emptied before the checks, so each later return leaves a valid string.
  out[0] = 0;
  const dali_device* d = as_dali(dev);
  const int sub = dali_subtype_of(dev);
  if (!d || !name || sub < 0 || sub > DALI_RGBW) return out;
  if (channel == -1) {
    device_value(d, name, out, size);
  } else if (channel == 0) {
    if (same_text(name, "STICKY_UNREACH")) put_text(out, size, "%d", d->flags & DALI_STICKY_UNREACH ? 1 : 0);
    if (same_text(name, "UNREACH")) put_text(out, size, "%d", d->flags & DALI_UNREACH ? 1 : 0);
  } else if (channel > 0) {
    channel_value(d, dali_channel_index(d, channel), name, out, size);
  }
  return out;
}

void _list_dali_paramset(device* dev, int sock) {
  const dali_device* d = as_dali(dev);
  if (!d) return;
  const long now = static_cast<long>(time(nullptr));
  const int in_use = dali_channels_in_use(d);
  write_st(1, sock, "\tdev('%s') code('%08X') ch(%d)", d->iface_name, esp_id_number(d->code), in_use);
  if (d->flags & DALI_BIDI) write_st(1, sock, " BIDI");
  const bool cyclic = d->flags & DALI_CYCLIC_INFO;
  if (cyclic) {
    // Finds the short address whose last query is oldest; any is needed because 0 is a possible
    // time. The text shows the seconds until 300 have passed since then: a query at 1000 seen at
    // 1100 gives 200s, and an overdue one a negative number.
    long earliest = 0;
    bool any = false;
    for (int i = 0; i < in_use; i++)
      if (dali_short_address(d->id[i]) && (!any || d->last_query[i] < earliest)) {
        earliest = d->last_query[i];
        any = true;
      }
    if (any) write_st(1, sock, " CHECK(%lds)", earliest - now + 300);
  }
  for (int i = 0; i < in_use; i++) {
    // Each channel starts with its own line break, so BIDI and CHECK can still be added to the
    // device's line above.
    write_st(1, sock, "\n\tQOV%02d%05d:%hd\tid(%s)", DALI_TYPE, d->serial, static_cast<short>(i + 1),
             dali_id_text(d, i).c_str());
    // A past time less now is negative, so an answer 40 seconds ago shows as -40s; 0 means none
    // was noted.
    if (cyclic && d->last_response[i]) write_st(1, sock, " last_response(%lds)", d->last_response[i] - now);
    // The timer holds the moment it runs out, so this is the time left; 0 means it is not running.
    if (d->timer[i]) write_st(1, sock, " timer(%lds)", d->timer[i] - now);
    // The whole scene byte is shown here, while reading SCENE_SHORT or SCENE_LONG gives only its
    // low four bits.
    if (dali_subtype_of(d) == DALI_KEY)
      write_st(1, sock, " %s(%u) %s(%u)", "SCENE_SHORT", d->scene0[i] & 255u, "SCENE_LONG", d->scene1[i] & 255u);
  }
}
