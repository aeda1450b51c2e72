// Device and channel descriptions: one struct per device and per channel,
// for listDevices, newDevices and getDeviceDescription.
#include <cstring>
#include <string>

#include "core/children.h"
#include "core/config.h"
#include "core/log.h"
#include "registry/binrpc.h"
#include "registry/ccu_calls.h"
#include "registry/descriptions.h"
#include "registry/device.h"

namespace {

// Grows by one per finished struct and is never reset. Callers subtract two readings, and since
// the type is unsigned the difference stays right even after the counter wraps.
uint32_t written = 0;

const char* text(const char* s) { return s ? s : ""; }

// One string per '_'-separated element of the children text.
void put_children(const char* children) {
  // Empty elements are skipped, so the length is known only at the end: "A:0__A:1" is written as
  // two strings and the count is patched to 2.
  putstringonly("CHILDREN");
  putarraynum(0);
  const uint32_t count_at = rpc_count_offset();
  uint32_t n = 0;
  for (const char* p = children; *p;) {
    const char* end = std::strchr(p, '_');
    const size_t len = end ? static_cast<size_t>(end - p) : std::strlen(p);
    if (len) {
      putstring(std::string(p, len));
      n++;
    }
    if (!end) break;
    p = end + 1;
  }
  patch_rpc_count(count_at, n);
}

// LINKS, MASTER, VALUES for the letters L, M, V, in that order.
void put_paramsets(const char* letters) {
  static const struct {
    char letter;
    const char* name;
  } sets[] = {{'L', "LINKS"}, {'M', "MASTER"}, {'V', "VALUES"}};
  // Counted with the same test that selects the strings below, so the announced length matches
  // what follows. "MV" gives 2: MASTER, then VALUES.
  uint32_t n = 0;
  for (const auto& s : sets) n += std::strchr(letters, s.letter) ? 1 : 0;
  putstructelementarray("PARAMSETS", n);
  for (const auto& s : sets)
    if (std::strchr(letters, s.letter)) putstring(s.name);
}

// The firmware text announced; made from the family's version on first use.
const std::string& announced_firmware(device* dev) {
  // The text is stored in the device and reused by later descriptions until the field is emptied.
  // The returned reference points into that field, so it must not be kept across a change of it.
  if (!dev->firmware) dev->firmware = std::string(dev->version ? dev->version : DEVICE_FALLBACK_VERSION);
  return *dev->firmware;
}

}  // namespace

uint32_t descriptions_written() { return written; }

void put_device_description(uint8_t is_channel, const char* address, uint8_t direction,
                            uint8_t flags, uint8_t index, const char* paramsets,
                            const char* parent, const char* children, const char* channel_type,
                            device* dev) {
  if (!dev) return;
  const char* base = dev->base ? dev->base->c_str() : "";
  // Null texts become empty ones here, because the member count and the conditions below look at
  // the first character.
  parent = text(parent);
  children = text(children);
  paramsets = text(paramsets);
  if (par_num(P_LOGLEVEL) >= 3)
    ddprintf("put_device_description(%s) %02d%05d base '%s'\n", text(address), dev->type,
             dev->serial, base);

  // Must agree with the conditional writes below, or the receiver loses its place in the message.
  // Six members are fixed: ADDRESS, AES_ACTIVE, FLAGS, VERSION, TYPE and PARENT. A device with
  // children and paramsets but no parent has 6 + 0 + 1 + 1 + 1 = 9; the MAINTENANCE channel, with
  // a parent and paramsets but no children, has 6 + 1 + 4 + 0 + 1 = 12.
  const uint32_t members = 6 + (*parent ? 1 : 0) + (is_channel ? 4 : 1) + (*children ? 1 : 0) +
                           (*paramsets ? 1 : 0);
  putstructnum(members);
  putstructelementstring("ADDRESS", text(address));
  putstructelementlong("AES_ACTIVE", 0);
  putstructelementlong("FLAGS", flags);
  putstructelementlong("VERSION", 1);
  putstructelementstring("TYPE", is_channel ? text(channel_type) : base);
  putstructelementstring("PARENT", parent);
  // The parent of a channel is the device, so its type is the device's base text.
  if (*parent) putstructelementstring("PARENT_TYPE", base);
  if (is_channel) {
    putstructelementlong("DIRECTION", direction);
    putstructelementlong("INDEX", index);
    putstructelementstring("LINK_SOURCE_ROLES", "");
    putstructelementstring("LINK_TARGET_ROLES", "");
  } else {
    putstructelementstring("FIRMWARE", announced_firmware(dev));
  }
  if (*children) put_children(children);
  if (*paramsets) put_paramsets(paramsets);
  written++;
}

void generate_devicedescription(device* dev, int16_t channel) {
  if (!dev) return;
  if (par_num(P_LOGLEVEL) >= 2)
    ddprintf("generate_devicedescription(QOV%02d%05d:%d)\n", dev->type, dev->serial, channel);
  const std::string address = create_child_str(dev->type, static_cast<uint32_t>(dev->serial), -1);
  // With address X and two channels the text becomes "X:0_X:1_X:2", which put_children splits at
  // the underscores. Channel 0 is listed although dev->channels does not count it.
  std::string children = address + ":0";
  for (int n = 1; n <= dev->channels; n++) children += "_" + address + ":" + std::to_string(n);
  // Without the slot nothing is written, not even the device and its MAINTENANCE channel, which
  // need no help from the family.
  if (!dev->_generate_description) return;

  if (channel == -1 || channel == 99)
    put_device_description(0, address.c_str(), 0, 1, 0, "M", "", children.c_str(), "", dev);
  if (channel == 0 || channel == 99) {
    const std::string maintenance = address + ":0";
    put_device_description(1, maintenance.c_str(), 0, 3, 0, "MV", address.c_str(), "", "MAINTENANCE",
                           dev);
  }
  // 99 is passed on as it is: one call asks the family for all its channels, and the structs it
  // writes are counted by put_device_description.
  if (channel >= 1)
    dev->_generate_description(dev, static_cast<uint16_t>(channel), address.c_str(), children.c_str());
}

void process_listDevices(const char* interface_id) {
  init_rpc(0);
  putarraynum(0);
  const uint32_t count_at = rpc_count_offset();
  const uint32_t before = descriptions_written();
  // Descriptions follow the order of the device list. The array length has to be patched
  // afterwards, as one device yields several structs.
  for (device* d = device_list; d; d = d->next)
    if (d->_generate_description) generate_devicedescription(d, 99);
  patch_rpc_count(count_at, descriptions_written() - before);
  if (par_num(P_LOGLEVEL) >= 5)
    ddprintf("process_listDevices(%s): (%u)\n", text(interface_id), rpc_length());
  finish_rpc(0, nullptr, 0);
}
