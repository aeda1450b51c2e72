// The device-info query: interface, address, type and datapoints behind a
// controller address, and the daemon's own pseudo addresses.
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <tuple>

#include "core/log.h"
#include "registry/device.h"
#include "registry/script_calls.h"
#include "registry/script_queries.h"
#include "registry/script_text.h"

namespace {

// The address goes into the script's text, so its form is checked first; a refused one is logged
// and no script is built.
std::optional<std::string> device_info_query(const char* address) {
  if (!is_ccu_address(address)) {
    write_syslog(4, "query_CCU_device_info(%s) malformed address refused", printable_text(address).c_str());
    return std::nullopt;
  }
  return script_from_block(TB_CCU_DEVICE_INFO, {address}, "query_CCU_device_info");
}

// Keeps two outcomes apart: no reply stays nullopt, while a reply from which no output can be
// taken becomes an empty string. A reply under two characters is passed on as it is.
std::optional<std::string> device_info_output(const std::string& address, std::optional<std::string> reply) {
  if (!reply) return std::nullopt;
  ddprintf("query_CCU_device_info(%s):\n%s\n", address.c_str(), reply->c_str());
  if (reply->size() < 2) return reply;
  std::optional<std::string> output = script_output(*reply, 1);
  return output ? *output : std::string();
}

}  // namespace

std::optional<std::string> query_CCU_device_info(const char* host, uint16_t port, const char* address) {
  std::optional<std::string> script = device_info_query(address);
  if (!script) return std::nullopt;
  return device_info_output(address, post_script(host, port, *script));
}

// A refused address calls `then` at once, before this function returns, so callers must have their
// state ready beforehand.
void query_CCU_device_info_then(const char* host, uint16_t port, const char* address, script_text_step then) {
  std::optional<std::string> script = device_info_query(address);
  if (!script) {
    then(std::nullopt);
    return;
  }
  // The lambda holds its own copy of the address, since the caller's pointer need not outlive this
  // call.
  post_script_call(host, port, *script, [a = std::string(address), then = std::move(then)](std::optional<std::string> reply) {
    then(device_info_output(a, std::move(reply)));
  });
}

namespace {

// The daemon's own sources: temperature/humidity files and system values.
std::optional<CCU_device_info> pseudo_device_info(const char* address) {
  // "QOV-THFILE:" is 11 characters long, so a bare prefix with no number behind it is turned away
  // here.
  if (std::strlen(address) <= 11) return std::nullopt;
  CCU_device_info info;
  // The match ignores case and only covers the prefix, but the address is rebuilt in its standard
  // form: "qov-thfile:07" gives "QOV-THFILE:7". take_device_info compares exactly, so it fills the
  // slots only if the caller used that form.
  if (strncasecmp(address, "QOV-THFILE:", 11) == 0) {
    info.address = "QOV-THFILE:" + std::to_string(std::atoi(address + 11));
    info.type = "WEATHER";
    info.datapoints = std::string("|") + "TEMPERATURE" + "|" + "HUMIDITY" + "|";
  } else if (strncasecmp(address, "QOV-SYSTEM:0", 12) == 0) {
    info.address = "QOV-SYSTEM:0";
    info.type = "SYSTEM";
    info.datapoints = "|CPU10|LAVG1M|LAVG5M|LAVG15M|PROCS|QOVDMEM|MEMUSED|";
  } else if (strncasecmp(address, "QOV-SYSTEM:1", 12) == 0) {
    info.address = "QOV-SYSTEM:1";
    info.type = "SYSTEM";
    info.datapoints = "DC_..........";
  } else {
    return std::nullopt;
  }
  info.interface = "QovD";
  return info;
}

// "interface|address|type|dp|dp|...": the fields before each of the first
// three '|', then the rest from the third '|' on.
CCU_device_info split_device_info(const std::string& output) {
  // Each early return keeps the fields found so far and leaves the others unset; a text without
  // any '|' yields an info with no field set.
  CCU_device_info info;
  const size_t first = output.find('|');
  if (first == std::string::npos) return info;
  info.interface = output.substr(0, first);
  const size_t second = output.find('|', first + 1);
  if (second == std::string::npos) return info;
  info.address = output.substr(first + 1, second - first - 1);
  const size_t third = output.find('|', second + 1);
  if (third == std::string::npos) return info;
  info.type = output.substr(second + 1, third - second - 1);
  // The third '|' stays in front, as in the lists of the pseudo addresses:
  // "System|A:1|SWITCH|STATE|LEVEL|" leaves "|STATE|LEVEL|".
  info.datapoints = output.substr(third);
  return info;
}

const char* text_or_null(const std::optional<std::string>& s) { return s ? s->c_str() : "(null)"; }

}  // namespace

std::optional<CCU_device_info> parse_CCU_device_info(const char* host, uint16_t port, const char* address) {
  if (!address || !*address) return std::nullopt;
  // Pseudo addresses are answered from here, without a call to the controller.
  if (std::optional<CCU_device_info> own = pseudo_device_info(address)) return own;
  std::optional<std::string> output = query_CCU_device_info(host, port, address);
  if (!output) return std::nullopt;
  ddprintf("parse_CCU_device_info(%s): %s\n", address, output->c_str());
  return split_device_info(*output);
}

namespace {

// The latest look-up of each device channel: an answer to an earlier one,
// come late, is not taken.
std::map<std::tuple<int, int, int32_t>, uint64_t> latest_info_lookup;
// Counts up across all channels and is not reset, so a late answer cannot carry the number of a
// newer look-up.
uint64_t info_lookups_made = 0;

// The answer into the slots, as read_CCU_device_info takes it.
void take_device_info(int dtype, int dserial, int32_t channel, const std::string& address,
                      std::optional<CCU_device_info> found, const CCU_info_slots& slots) {
  // Without an info the slots are left alone; both callers have already emptied them.
  if (!found) {
    write_syslog(4, "setup QOV%02d%05d:%d read(%s) => NULL", dtype, dserial, channel, printable_text(address.c_str()).c_str());
    return;
  }
  CCU_device_info& info = *found;
  // Logged before the fields are moved into the slots, since a moved-from text no longer has a
  // dependable value.
  write_syslog(6, "setup QOV%02d%05d:%d read(%s) => %s.%s (%s) DP(%s)", dtype, dserial, channel,
               printable_text(address.c_str()).c_str(), text_or_null(info.interface), text_or_null(info.address),
               text_or_null(info.type), text_or_null(info.datapoints));
  // The answer counts only if it names exactly the address asked for and has a type. Datapoints
  // and interface may be missing, and their slots then stay empty.
  if (info.address && info.type && *info.address == address) {
    *slots.type = std::move(info.type);
    if (info.datapoints) *slots.datapoints = std::move(info.datapoints);
    if (info.interface) *slots.interface = std::move(info.interface);
  }
}

}  // namespace

void read_CCU_device_info(const char* host, uint16_t port, const device* dev, int32_t channel, const char* address,
                          std::optional<std::string>& interface, std::optional<std::string>& type,
                          std::optional<std::string>& datapoints) {
  // Emptied before anything can fail, so an empty address or a failed query does not leave the
  // values of an earlier look-up behind.
  type.reset();
  datapoints.reset();
  interface.reset();
  if (!address || !*address) return;
  take_device_info(dev ? dev->type : 0, dev ? dev->serial : 0, channel, address,
                   parse_CCU_device_info(host, port, address), CCU_info_slots{&interface, &type, &datapoints});
}

void read_CCU_device_info_then(const char* host, uint16_t port, device* dev, int32_t channel, const char* address,
                               std::function<CCU_info_slots(device*)> slots_of) {
  if (!dev) return;
  // These slots are used only during this call. The later answer asks `slots_of` again, because
  // the device may have been removed in the meantime.
  const CCU_info_slots now = slots_of(dev);
  if (!now.interface || !now.type || !now.datapoints) return;
  now.type->reset();
  now.datapoints->reset();
  now.interface->reset();
  const auto key = std::make_tuple(int(dev->type), int(dev->serial), channel);
  // Disowns an earlier look-up still under way for this channel. That matters most for an empty or
  // pseudo address, where no new entry follows: a late answer would otherwise overwrite the slots.
  latest_info_lookup.erase(key);
  if (!address || !*address) return;
  const int dtype = dev->type;
  const int dserial = dev->serial;
  const std::string asked = address;
  if (std::optional<CCU_device_info> own = pseudo_device_info(address)) {
    take_device_info(dtype, dserial, channel, asked, std::move(own), now);
    return;
  }
  // The number is entered before the query starts, because a refused address runs the callback
  // immediately and the callback needs to find its entry.
  const uint64_t lookup = ++info_lookups_made;
  latest_info_lookup[key] = lookup;
  // Captures copies of the key, the numbers and the address, but not `dev`, which could dangle by
  // the time the answer comes.
  query_CCU_device_info_then(
      host, port, address, [=, slots_of = std::move(slots_of)](std::optional<std::string> output) {
        const auto latest = latest_info_lookup.find(key);
        // If look-up 6 replaced 5 on the same channel, the answer to 5 finds 6 stored and stops
        // here, leaving the entry for 6 in place.
        if (latest == latest_info_lookup.end() || latest->second != lookup) return;
        latest_info_lookup.erase(latest);
        // Found again by type and serial; if the device is gone, the answer is dropped.
        device* found = internal_find_device(dtype, dserial);
        if (!found) return;
        const CCU_info_slots slots = slots_of(found);
        if (!slots.interface || !slots.type || !slots.datapoints) return;
        // Stays empty when there was no output, so that take_device_info logs the failure.
        std::optional<CCU_device_info> info;
        if (output) {
          ddprintf("parse_CCU_device_info(%s): %s\n", asked.c_str(), output->c_str());
          info = split_device_info(*output);
        }
        take_device_info(dtype, dserial, channel, asked, std::move(info), slots);
      });
}

void free_CCU_device_info(std::optional<CCU_device_info>& info) { info.reset(); }
