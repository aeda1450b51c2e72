// Lines of an ultrasonic sensor: the record starts at the number right
// before the first "cm"; a complete record raises the enabled values.
#include <cctype>
#include <cstring>

#include "core/log.h"
#include "gateways/gateways.h"
#include "gateways/sonic_device.h"
#include "registry/events.h"

// Queues names without values, so the caller must have stored the new fields in the device and
// chosen channel 1 with make_wd before. Nothing leaves until the caller runs send_rpc_events.
void sonic_record_events(int bits) {
  if (bits & SREC_DISTANCE) execute_event_put("DISTANCE");
  if (bits & SREC_PERCENT) execute_event_put("FILLING_LEVEL");
  if (bits & SREC_LEVEL) execute_event_put("F_LEVEL");
  if (bits & SREC_VOLUME) execute_event_put("VOLUME");
  if (bits & SREC_RELAIS1) execute_event_put("RELAIS1");
  if (bits & SREC_RELAIS2) execute_event_put("RELAIS2");
}

int process_sonic_received(const char* line, serial_interface*, device* dev) {
  sonic_device* d = sonic_of(dev);
  // With all six value events switched off, the line is not even parsed and the stored values stay
  // as they are.
  if (!d || !line || !(d->flags & SONIC_EVENTS)) return 0;
  const char* cm = std::strstr(line, "cm");
  if (!cm) return 0;
  const char* start = cm;
  while (start > line && (std::isdigit(static_cast<unsigned char>(start[-1])) || start[-1] == '.')) start--;
  const int bits = parse_sonic_rcv(d, start);
  if (!bits) return 0;
  // The relay bits are not part of SREC_COMPLETE, because they report a change: a record without a
  // relay field, or with unchanged relays, is still complete.
  if ((bits & SREC_COMPLETE) != SREC_COMPLETE) {
    write_syslog(4, "QOV%02d%05d invalid SONIC record (%s)!", d->type, d->serial, line);
    return 0;
  }
  // Only the enabled values.
  const uint32_t f = d->flags;
  // Translates the enable flags into record bits. Flags of 0x500 give 5, so distance and fill
  // height pass and the rest is masked out.
  int wanted = 0;
  if (f & SONIC_EV_DISTANCE) wanted |= SREC_DISTANCE;
  if (f & SONIC_EV_FILLING) wanted |= SREC_PERCENT;
  if (f & SONIC_EV_F_LEVEL) wanted |= SREC_LEVEL;
  if (f & SONIC_EV_VOLUME) wanted |= SREC_VOLUME;
  if (f & SONIC_EV_RELAIS1) wanted |= SREC_RELAIS1;
  if (f & SONIC_EV_RELAIS2) wanted |= SREC_RELAIS2;
  make_wd(d, 1);
  sonic_record_events(bits & wanted);
  send_rpc_events(0);
  // The line counts as handled even if the mask left no event to send.
  return 1;
}
