// Answers of the EnOcean-to-DALI gateway: the answered frame leaves the
// ring, every lamp channel that uses the answered address takes it, the
// request sets are brought on and the next query is queued. Discovery
// replies announce a gateway.
#include <syslog.h>

#include <cstdio>
#include <ctime>

#include "core/config.h"
#include "core/log.h"
#include "core/serial_iface.h"
#include "enocean/dali_answer.h"
#include "enocean/dali_bus.h"
#include "enocean/dali_device.h"
#include "enocean/esp_link.h"
#include "enocean/esp_receive.h"
#include "registry/address_list.h"
#include "registry/events.h"

namespace {

// Address-list kind of the gateway's telegrams.
constexpr uint8_t DALI_SENDER_KIND = 7;

// Takes in telegrams from DALI gateways and brings lamps and gateway records up to date. A
// discovery reply creates or finds the gateway's record; an answer is split into address, command
// and value, then offered to the channels in use of the lamps that name this gateway and fit the
// interface. Afterwards further status requests are noted, the next query is started and the
// sender is listed with the number of channels that took the answer.
void record_sender(serial_interface* iface, uint32_t id, int count, int dbm) {
  char record[10], info[16] = "";
  std::snprintf(record, sizeof record, "%c%08X", static_cast<char>(DALI_SENDER_KIND), esp_id_number(id));
  if (dbm) std::snprintf(info, sizeof info, "%ddBm", dbm);
  check_rcv_address(IFACE_ESP3, record, iface, static_cast<uint8_t>(count > 255 ? 255 : count), info);
}

bool discovery_reply(const uint8_t* data, int n) {
  return n >= 6 && data[0] == 0x06 && data[1] == 0x04 && data[2] == 0x00 && data[3] == 0x47 && data[4] == 0x0A &&
         data[5] == 0x05;
}

// Returns 0 even on success, because the result counts lamp channels and a discovery reply reaches
// none.
int take_discovery(serial_interface* iface, uint32_t id) {
  dali_bus* bus = get_dalibus(id, iface->tty);
  write_syslog(LOG_INFO, "DALI found DEUTA(%08X) on TTY(%s)", esp_id_number(id), iface->tty);
  if (!bus) return 0;
  bus->last_answer = static_cast<int32_t>(time(nullptr));
  record_sender(iface, id, 0, 0);
  return 0;
}

bool named_by_a_lamp(uint32_t id) {
  for (device* dev = device_list; dev; dev = dev->next)
    if (const dali_device* d = as_dali(dev); d && d->code == id) return true;
  return false;
}

// A channel with a separate command address listens to both. An alt_address of 0xC3 matches 67
// (group 3), and the channel's own id still matches as well.
bool channel_uses(const dali_device* d, int i, uint8_t address) {
  if ((d->alt_address[i] & DALI_ALT_SET) && (d->alt_address[i] & 0x7F) == address) return true;
  return d->id[i] == address;
}

// After an answer that no channel took for its own ballast, the lamps behind
// the address are asked for their status.
void request_status_after(dali_bus* bus, uint8_t address) {
  // A short address marks one ballast. Groups (64 to 79) and broadcast mark the full set, as group
  // membership is not known here; addresses 80 to 126 add nothing.
  if (dali_short_address(address)) {
    bus->status_request |= ballast_bit(address);
    if (par_num(P_LOGLEVEL)) ddprintf("DALI add status_request for balast(%d)\n", address);
  } else if (address < DALI_GROUP + 16 || address == DALI_BROADCAST) {
    bus->status_request = ~uint64_t{0};
    if (par_num(P_LOGLEVEL)) ddprintf("DALI add status_request for all balasts\n");
  }
  // Cuts the set down to ballasts already known, which matters most after the line that sets all
  // 64 bits.
  bus->status_request &= bus->known_ballasts;
}

}  // namespace

int process_dali_esp_received(serial_interface* iface, uint32_t id, int n, const uint8_t* data, int dbm) {
  if (!iface || !data || n < 6) return 0;
  // Answers need eight bytes because data[7] is read below; a shorter telegram can still be a
  // discovery reply.
  if (n < 8 || data[0] != 0x0A) return discovery_reply(data, n) ? take_discovery(iface, id) : 0;
  // An id of 0 has to be refused: code 0 means no gateway, so it would match the lamps that have
  // none set.
  if (data[1] != 0x50 || !id) return 0;
  dali_bus* bus = find_dalibus(id);
  // Only gateways a lamp names get a record from their answers.
  if (!bus && named_by_a_lamp(id)) bus = get_dalibus(id, iface->tty);
  if (!bus) {
    record_sender(iface, id, 0, dbm);
    return 0;
  }
  bus->last_answer = static_cast<int32_t>(time(nullptr));
  // Bytes 4 and 5 repeat the frame that was sent. With 0x87 0x05 the frame is 0x8705, the address
  // 0x87 >> 1 = 67 and the low bit marks a command. This is the layout dali_set_command packs.
  const dali_answer a{static_cast<uint16_t>(data[4] << 8 | data[5]), static_cast<uint8_t>(data[4] >> 1),
                      (data[4] & 1) != 0, data[5], data[6], data[7]};
  if (par_num(P_LOGLEVEL))
    ddprintf("DALI rcvd addr(%04X) id(%d) cmd(%02X) retcode(%02X) retval(%02X)\n", esp_id_number(id), a.address,
             a.data, a.retcode, a.value);
  dalibus_del_dalicmd(iface, bus, a.frame);

  int count = 0;
  bool ballast_specific = false;
  for (device* dev = device_list; dev; dev = dev->next) {
    dali_device* d = as_dali(dev);
    if (!d || d->code != id || !checkValidDevice(iface, d->iface_name)) continue;
    // Clearing the flag here keeps the message to one per logged outage, however many lamps share
    // the gateway.
    if (bus->bus_flags & DALI_BUS_UNREACH_LOGGED) {
      write_syslog(LOG_INFO, "DALI EnOcean gateway(%08X) reachable!", esp_id_number(id));
      bus->bus_flags &= static_cast<uint8_t>(~DALI_BUS_UNREACH_LOGGED);
    }
    bool took = false;
    // Any answer from the gateway ends UNREACH for its lamps, even when none of their channels
    // uses the answered address. Clearing the pending bit too avoids a second publication.
    if (d->flags & DALI_UNREACH) {
      d->flags &= ~(DALI_UNREACH | DALI_UNREACH_PENDING);
      dali_publish(d, 0, "UNREACH");
      took = true;
    }
    for (int i = 0; i < dali_channels_in_use(d); i++) {
      if (!channel_uses(d, i, a.address)) continue;
      if (dali_take_answer(d, i, bus, a)) ballast_specific = true;
      // A strength of 0 stands for no measurement, so the last RSSI is kept.
      if (dbm) {
        d->rssi = static_cast<int16_t>(dbm);
        dali_publish(d, 0, "RSSI_PEER");
      }
      count++;
      took = true;
    }
    if (took) send_rpc_events(0);  // this device's events
  }
  if (!ballast_specific && dali_is_switching(a)) request_status_after(bus, a.address);
  dalibus_query_balast(iface, bus);
  record_sender(iface, id, count, dbm);
  return count;
}
