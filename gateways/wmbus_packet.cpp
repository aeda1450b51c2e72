// Every module frame that reaches the daemon: its trace, its text offered
// as a received line, the wM-Bus devices that take its telegram, and the
// sender in the address list.
#include <cstdio>
#include <string>

#include "core/config.h"
#include "core/log.h"
#include "core/strutil.h"
#include "gateways/wmbus_rx.h"
#include "gateways/wmod_link.h"
#include "registry/address_list.h"
#include "registry/receive_routing.h"

namespace {

// The port may be null. The trace line is then still written with an empty name, but the log
// buffer and the text handler are skipped.
void trace_received(serial_interface* port, const uint8_t* frame, size_t size, int8_t trace) {
  const std::string text = wmod_frame_text(frame, size);
  const char marker = trace == 2 ? 'T' : '-';
  const char* tty = port ? port->tty : "";
  wmbus_trace(1, "TRXwm [%s] %c-> %s\n", tty, marker, text.c_str());
  // This copy has the arrow's > written as an HTML entity, and IFACE_HIDE keeps a port out of it.
  // The text is still handed on as a received line.
  if (port && !(port->flags & IFACE_HIDE)) append_log_buffer("[%s] %c-&gt; %s", tty, marker, text.c_str());
  if (port) process_usb_received(text.c_str(), port);
}

int offer_to_devices(serial_interface* port, const wmbus_telegram& t) {
  int taken = 0;
  for (device* dev = device_list; dev; dev = dev->next) {
    if (dev->type != WMBUS_TYPE) continue;
    switch (wmbus_subtype_of(dev)) {
      case WMBUS_METER: {
        // Ends only this case; the loop goes on, so a power device can still take a telegram
        // without records.
        if (!t.records) break;
        bool learned = false;
        taken += take_meter_telegram(static_cast<wmod_meter*>(dev), port, t, &learned);
        // Stops at the meter that has just learned the number. Otherwise one telegram would teach
        // its number to every other meter that is still learning.
        if (learned) return taken;
        break;
      }
      case WMBUS_POWER: taken += take_power_telegram(static_cast<wmod_power*>(dev), port, t); break;
      default: break;
    }
  }
  return taken;
}

// The sender: device type and identification number, with the reception
// level, the manufacturer and the security mark as extra text.
void record_sender(serial_interface* port, const wmbus_telegram& t, int taken) {
  const uint8_t medium = t.at(TG_MEDIUM);
  if (t.length < 10 || !medium) return;
  // One character and eight hex digits. The identification is sent low byte first, so it is
  // printed backwards: bytes 78 56 34 12 become "12345678".
  char record[16];
  std::snprintf(record, sizeof record, "%c%02X%02X%02X%02X", static_cast<char>(medium), t.at(TG_ID + 3),
                t.at(TG_ID + 2), t.at(TG_ID + 1), t.at(TG_ID));
  std::string text;
  // A level of 0 counts as none and is left out, and the bracket then starts without a space. A
  // full text looks like "-70dBm [ABC] secure".
  if (t.rssi) text = std::to_string(t.rssi) + "dBm";
  text += (text.empty() ? "[" : " [") + wmbus_manufacturer(t) + "]";
  if (t.secure) text += " secure";
  if (t.encrypted) {
    char mark[48];
    std::snprintf(mark, sizeof mark, " encrypted [%02X%02X %02X%02X%02X%02X %02X%02X]", t.at(5), t.at(6), t.at(7),
                  t.at(8), t.at(9), t.at(10), t.at(11), t.at(12));
    text += mark;
  }
  // The count is capped before the cast, because 256 would turn into 0 and look as if no device
  // took the telegram.
  check_rcv_address(IFACE_WMOD, record, port, static_cast<uint8_t>(taken > 255 ? 255 : taken), text.c_str());
}

}  // namespace

int process_wmod_packet(serial_interface* port, const uint8_t* frame, size_t size, int8_t trace) {
  // The order matters: at least four bytes must be there before wmod_frame_size looks at the
  // frame, and the size it gives must fit the data received.
  if (!frame || size < 4 || static_cast<size_t>(wmod_frame_size(frame)) > size) return 0;
  // Comes before decoding, so a frame that is no readable telegram is still traced and offered as
  // text. With trace 0 neither happens.
  if (trace) trace_received(port, frame, size, trace);
  wmbus_telegram t;
  if (!read_wmbus_telegram(frame, size, t)) return 0;
  const bool traced = par_num(P_LOGLEVEL) > 1;
  if (traced) ddprintf("process_wmod_packet:1\n");
  if (t.length <= 9) return 0;
  const int taken = offer_to_devices(port, t);
  // Has to follow the offer, since the address list entry carries the number of devices that took
  // the telegram. Senders that no device took are passed on too, with 0.
  record_sender(port, t, taken);
  if (traced) ddprintf("process_wmod_packet:2\n");
  if (traced) ddprintf("process_wmod_packet:3\n");
  return taken;
}
