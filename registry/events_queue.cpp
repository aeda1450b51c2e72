// The current device channel and the queue of value events.
#include <syslog.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/config.h"
#include "core/log.h"
#include "registry/device.h"
#include "registry/events.h"
#include "registry/param_rec.h"
#include "registry/param_values.h"

// Turns the channel selected in wd and a datapoint name into an event appended to rpc_events.
// Callers set wd with make_wd first; the execute_event_put functions then look the device up from
// wd on each call, take the type from its parameter record and hand over to add_rpc_event. Queued
// events hold their own copy of the address, so selecting another channel later does not alter
// them. Nothing leaves the queue here until send_rpc_events runs, which execute_event calls
// itself.
wd_rec wd;
std::vector<rpc_event> rpc_events;

namespace {

// The type code of the device's parameter record of that name, -1 when none.
int record_param_type(device* dev, int16_t channel, const char* name) {
  const param_rec* p = get_device_paramset_rec(dev, channel, name);
  return p ? static_cast<int>(param_type(p)) : -1;
}
// The parameter's current value text, read as the device's own read-back.
std::optional<std::string> record_param_value(device* dev, int16_t channel, const char* name) {
  return get_parameter(dev, channel, name, nullptr);
}

const char* text_or_empty(const char* text) { return text ? text : ""; }

// The types whose text is parsed as a number when the multicall is written; for the others an
// empty text is an ordinary value.
bool is_numeric_type(uint16_t type) {
  return type == EV_INTEGER || type == EV_ENUM || type == EV_FLOAT || type == EV_BOOL || type == EV_ACTION;
}

// wd's address: "QOV%02d%05d:%hd", or "QOV%02d%05d" for the device itself.
// The last one made is kept: a device's events come one after another.
std::string wd_address() {
  // The valid flag keeps the zeroed initial key from matching type 0, serial 0, channel 0 and
  // returning an empty address.
  static struct {
    bool valid = false;
    uint16_t type = 0;
    uint32_t serial = 0;
    uint16_t channel = 0;
    char text[40] = {};
  } last;
  if (!last.valid || last.type != wd.type || last.serial != wd.serial || last.channel != wd.channel) {
    // Type 28, serial 1, channel 2 gives "QOV2800001:2"; with channel 0xFFFF it is "QOV2800001".
    // Without this case the cast below would print ":-1".
    if (wd.channel == 0xFFFF)
      std::snprintf(last.text, sizeof last.text, "QOV%02d%05d", wd.type, static_cast<int>(wd.serial));
    else
      std::snprintf(last.text, sizeof last.text, "QOV%02d%05d:%hd", wd.type, static_cast<int>(wd.serial),
                    static_cast<int16_t>(wd.channel));
    last.valid = true;
    last.type = wd.type;
    last.serial = wd.serial;
    last.channel = wd.channel;
  }
  return last.text;
}

device* wd_device() { return internal_find_device(wd.type, static_cast<int32_t>(wd.serial)); }

}  // namespace

int (*event_param_type)(device*, int16_t, const char*) = record_param_type;
std::optional<std::string> (*event_param_value)(device*, int16_t, const char*) = record_param_value;

bool is_secret_datapoint(const char* datapoint) { return is_secret_parameter(datapoint); }

const char* trace_value(const char* datapoint, const char* value) { return shown_value(datapoint, text_or_empty(value)); }

// A null device leaves the previous selection in force.
void make_wd(const device* dev, uint16_t channel) {
  if (!dev) return;
  wd.serial = static_cast<uint32_t>(dev->serial);
  wd.type = dev->type;
  wd.channel = channel;
}

// The cases must agree with put_value, because the multicall buffer is allocated from this sum
// before anything is written. A BOOL for "QOV2800001:2" and "STATE" counts 1 + 12 + 8 + 5 = 26,
// however long its value text is.
uint32_t event_encoded_size(uint16_t type, const std::string& address, const std::string& datapoint,
                            const std::string& value) {
  uint32_t value_size;
  switch (type) {
    case EV_INTEGER:
    case EV_ENUM: value_size = 4; break;
    case EV_FLOAT: value_size = 8; break;
    case EV_BOOL:
    case EV_ACTION: value_size = 1; break;
    default: value_size = 4 + static_cast<uint32_t>(value.size()); break;
  }
  return value_size + static_cast<uint32_t>(address.size()) + 8 + static_cast<uint32_t>(datapoint.size());
}

int add_rpc_event(const char* address, const char* datapoint, const char* value, uint16_t type) {
  const long loglevel = par_num(P_LOGLEVEL);
  // For messages only; the queued event gets the real value.
  const char* shown = trace_value(datapoint, value);
  if (loglevel >= 3)
    ddprintf("add_rpc_event(%s.%s = '%s') type:%hd\n", text_or_empty(address), text_or_empty(datapoint), shown,
             static_cast<int16_t>(type));
  if (!address || !datapoint) {
    write_syslog(LOG_ERR, "add_rpc_event(%s.%s = '%s') device or dp not set!", text_or_empty(address),
                 text_or_empty(datapoint), shown);
    return 0;
  }
  // Only a warning: the event is still queued, and its empty text is later sent as 0.
  if (is_numeric_type(type) && (!value || !*value))
    write_syslog(LOG_WARNING, "add_rpc_event(%s.%s = '%s') value undefined!", address, datapoint, shown);
  // Copying the texts or growing the queue may run out of memory; the events already queued then
  // stay as they were.
  try {
    rpc_event ev;
    ev.address = address;
    ev.datapoint = datapoint;
    ev.value = text_or_empty(value);
    ev.type = type;
    // Needs the type and texts set above; event_multicall_share relies on this stored figure, so
    // changing an event later means computing it again.
    ev.size = event_encoded_size(type, ev.address, ev.datapoint, ev.value);
    rpc_events.push_back(std::move(ev));
  } catch (const std::bad_alloc&) {
    write_syslog(LOG_ERR, "add_rpc_event(%s.%s = '%s') malloc() failed!", address, datapoint, shown);
    return 0;
  }
  const int position = static_cast<int>(rpc_events.size());
  if (loglevel >= 2)
    ddprintf("add_rpc_event(%s.%s = '%s') #%hd\n", address, datapoint, shown, static_cast<int16_t>(position));
  return position;
}

void execute_event_put_s(const char* datapoint, const char* value) {
  const std::string address = wd_address();
  const char* shown = trace_value(datapoint, value);
  device* dev = wd_device();
  if (!dev) {
    write_syslog(LOG_ERR, "QOV%02d%05d:%d.%s (%s) device not found!", wd.type, static_cast<int>(wd.serial),
                 static_cast<int16_t>(wd.channel), text_or_empty(datapoint), shown);
    return;
  }
  if (!datapoint || !*datapoint) {
    write_syslog(LOG_ERR, "%s.%s (%s) parameter undefined!", address.c_str(), text_or_empty(datapoint), shown);
    return;
  }
  // Channel 0xFFFF arrives at the lookup as -1.
  const int type = event_param_type(dev, static_cast<int16_t>(wd.channel), datapoint);
  // Must be tested before the cast to uint16_t, where -1 would become 65535 and be encoded as a
  // string.
  if (type < 0) {
    write_syslog(LOG_ERR, "%s.%s (%s) parameter not found!", address.c_str(), datapoint, shown);
    return;
  }
  add_rpc_event(address.c_str(), datapoint, value, static_cast<uint16_t>(type));
}

void execute_event_put_s_va(const char* datapoint, const char* format, ...) {
  if (!format) {
    execute_event_put_s(datapoint, nullptr);
    return;
  }
  std::string text(std::strlen(format) + 256, '\0');
  va_list ap;
  va_start(ap, format);
  const int n = std::vsnprintf(text.data(), text.size(), format, ap);
  va_end(ap);
  // vsnprintf returns the length it wanted, not what it stored: with format "%s" the buffer has
  // 258 bytes, so a 300-character result is cut to 257. A formatting error gives an empty value.
  text.resize(n < 0 ? 0 : std::min(static_cast<size_t>(n), text.size() - 1));
  execute_event_put_s(datapoint, text.c_str());
}

void execute_event_put(const char* datapoint) {
  device* dev = wd_device();
  if (!dev) {
    write_syslog(LOG_WARNING, "execute_event_put(%s) device QOV%02d%05d not found!", text_or_empty(datapoint),
                 wd.type, static_cast<int>(wd.serial));
    return;
  }
  // Kept in a local because execute_event_put_s is given a pointer into it.
  std::optional<std::string> value;
  // Without a name the lookup is skipped, and execute_event_put_s reports the error.
  if (datapoint && *datapoint) value = event_param_value(dev, static_cast<int16_t>(wd.channel), datapoint);
  execute_event_put_s(datapoint, value ? value->c_str() : nullptr);
}

// Sends the whole queue, including events put there earlier by other calls.
void execute_event(const char* datapoint) {
  if (par_num(P_LOGLEVEL) >= 2) ddprintf("execute_event(%s)\n", text_or_empty(datapoint));
  execute_event_put(datapoint);
  send_rpc_events(0);
}

// Uses neither wd nor a parameter record, so the address need not belong to a known device.
void execute_event_put_dp(const char* address, const char* datapoint, const char* value) {
  add_rpc_event(address, datapoint, value, EV_STRING);
}
