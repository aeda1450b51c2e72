// getValue and setValue: reading a datapoint into a typed answer and writing
// one through set_parameter, with the checks that apply to every family.
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "core/config.h"
#include "core/log.h"
#include "registry/binrpc.h"
#include "registry/ccu_calls.h"
#include "registry/device.h"
#include "registry/events.h"
#include "registry/param_values.h"
#include "registry/rpc_methods.h"
#include "registry/rpc_methods_dispatch.h"
#include "registry/rpc_server.h"

namespace {

// Serves getValue and setValue for all device families. A read goes through process_getValue and
// then either the family's own _fget_parameter or answer_getValue, which fetches the value as text
// and has process_writeBinValue append it in the parameter's type. A write goes through
// process_setValue, which checks the datapoint, turns the value into text, hands it to
// set_parameter and raises events when that succeeds. Faults carry -2 for a missing device, -4 for
// an unknown parameter and -1 for a call that is refused.
const char* const LOCAL_HOST = "127.0.0.1";
const char* const INSTALL_TEST = "INSTALL_TEST";

const char* text(const char* s) { return s ? s : ""; }

bool is_install_test(const char* datapoint) { return datapoint && std::strcmp(datapoint, INSTALL_TEST) == 0; }

// The announced firmware text and the family's version text should agree;
// a device whose description changed is logged (and served all the same).
void check_firmware(const char* method, const device* dev, int16_t channel, const char* datapoint) {
  // A missing version or firmware text counts as a difference too, so only two present and equal
  // texts stay quiet.
  if (dev->version && dev->firmware && *dev->firmware == dev->version) return;
  write_syslog(4, "%s(QOV%02d%05d:%d.%s) firmware differ '%s' '%s'!", method, dev->type, dev->serial, channel,
               text(datapoint), text(dev->version), dev->firmware ? dev->firmware->c_str() : "");
}

// Datapoints that run commands: written from another host only when
// REMOTE-CMD allows it.
bool is_command_datapoint(const device* dev, const char* datapoint) {
  // The name goes straight into strcmp, so datapoint must not be null here.
  if (dev->type == 28)
    return std::strcmp(datapoint, "CMD_EXEC") == 0 || std::strcmp(datapoint, "CMD_SETS") == 0 ||
           std::strcmp(datapoint, "CMD_SETL") == 0 || std::strcmp(datapoint, "WRITE_FILE") == 0;
  if (dev->type == 40) return std::strcmp(datapoint, "SEND_CMD") == 0;
  return false;
}

// The comparison is textual: a null peer, or the local host written in another form, counts as
// remote.
bool is_local_peer(const char* peer) { return peer && std::strcmp(peer, LOCAL_HOST) == 0; }

// A byte counts as blank when, read as a signed 8-bit number, it is at most 32.
bool blank(char c) { return static_cast<signed char>(c) <= 32; }

// Bytes from 0x80 up are negative as signed numbers and so are trimmed at the ends as well: "21°"
// in UTF-8 becomes "21". A text of blanks alone becomes empty.
std::string trimmed(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && blank(s[b])) b++;
  while (e > b && blank(s[e - 1])) e--;
  return s.substr(b, e - b);
}

// The value of a setValue call as the text set_parameter takes. The buffer
// is sized for the longest text a double gives with "%.6f".
std::string setvalue_text(const rpc_value& value) {
  // Numbers become plain decimal text, a double with six decimals: 21.5 gives "21.500000". A tag
  // not listed here gives an empty text, which process_setValue passes on like an empty string.
  switch (value.tag) {
    case RPC_STRING: return trimmed(value.vs ? *value.vs : std::string());
    case RPC_BOOL: return std::to_string(static_cast<int>(value.vb));
    case RPC_INTEGER: return std::to_string(value.vl);
    case RPC_DOUBLE: {
      // The first call only measures. For 21.5 it returns 9, the buffer gets 10 bytes to hold the
      // terminator, and resize cuts it back to 9.
      const int n = std::snprintf(nullptr, 0, "%.6f", value.vd);
      if (n <= 0) return std::string();
      std::string out(static_cast<size_t>(n) + 1, '\0');
      std::snprintf(out.data(), out.size(), "%.6f", value.vd);
      out.resize(static_cast<size_t>(n));
      return out;
    }
    default: return std::string();
  }
}

void unknown_parameter(const char* method, const device* dev, int16_t channel, const char* datapoint) {
  send_answer_FAIL(-4, "Unknown parameter");
  write_syslog(3, "%s(QOV%02d%05d:%d.%s) unknown parameter!", method, dev->type, dev->serial, channel,
               text(datapoint));
}

// The answer that carries a secret's value goes out without the debug dumps
// of finish_rpc: a bare value in a dump cannot be told from any other, so the
// dumps could not mask it.
void send_undumped_answer() {
  // A length of 0 ends the call with nothing sent. The message then goes directly to
  // send_answer_bytes, because send_rpc_bytes would dump it first.
  if (set_rpc_length() == 0) return;
  send_answer_bytes(currentfd, take_rpc_message());
}

}  // namespace

// Looks the record up itself and appends one value to the message the caller has begun with
// init_rpc. On a return of 0 it has appended nothing.
int process_writeBinValue(device* dev, int16_t channel, const char* datapoint, const char* value) {
  if (!dev) return 0;
  const char* v = text(value);
  const param_rec* p = get_device_paramset_rec(dev, channel, datapoint);
  if (!p) {
    write_syslog(3, "QOV%02d%05d:%d.%s (%s) param undefined!", dev->type, dev->serial, channel, text(datapoint),
                 shown_value(datapoint, v));
    return 0;
  }
  const uint32_t type = param_type(p);
  const bool numeric = type == DP_INTEGER || type == DP_ENUM || type == DP_FLOAT || type == DP_BOOL ||
                       type == DP_ACTION;
  // This only logs; the conversion below still runs and makes 0, 0.0 or false of the empty text.
  if (numeric && !*v)
    write_syslog(4, "QOV%02d%05d:%d.%s (%s) %s value undefined!", dev->type, dev->serial, channel, text(datapoint),
                 v, dptype_name(type));
  // strtol stops at the first character that is no digit, so "21.5" is answered as 21 for an
  // INTEGER but as 21.5 for a FLOAT. A BOOL needs a number as its text: "1" is true, while the
  // word "true" converts to 0.
  switch (type) {
    case DP_INTEGER:
    case DP_ENUM: putlong(static_cast<int32_t>(std::strtol(v, nullptr, 10))); break;
    case DP_FLOAT: putdouble(std::strtod(v, nullptr)); break;
    case DP_BOOL:
    case DP_ACTION: putbool(static_cast<int>(std::strtol(v, nullptr, 10))); break;
    default: putstring(v); break;
  }
  if (par_num(P_LOGLEVEL) >= 3)
    ddprintf("QOV%02d%05d:%d process_writeBinValue(%s = %s) type(%d) - %d\n", dev->type, dev->serial, channel,
             text(datapoint), traced_value(datapoint, v).c_str(), static_cast<int>(type),
             static_cast<int>(rpc_length()));
  return 1;
}

void answer_getValue(device* dev, int16_t channel, const char* datapoint) {
  if (!dev) {
    send_answer_FAIL(-2, "Unknown instance");
    return;
  }
  const param_rec* p = get_device_paramset_rec(dev, channel, datapoint);
  // A device without a _get_parameter callback is answered like one that lacks the parameter, even
  // when the record exists.
  if (!p || !dev->_get_parameter) {
    send_answer_FAIL(-4, "Unknown parameter");
    write_syslog(3, "QOV%02d%05d:%d.%s unknown parameter!", dev->type, dev->serial, channel, text(datapoint));
    return;
  }
  if (!(param_operations(p) & OP_READ)) {
    send_answer_FAIL(-1, "Parameter is not readable");
    write_syslog(4, "QOV%02d%05d:%d.%s parameter is not readable!", dev->type, dev->serial, channel, datapoint);
    return;
  }
  const std::optional<std::string> value = get_parameter(dev, channel, datapoint, "getValue");
  // A value that could not be read is not a fault: it becomes the empty text, so an INTEGER is
  // answered as 0 and a string as empty.
  const char* v = value ? value->c_str() : "";
  init_rpc(0);
  process_writeBinValue(dev, channel, datapoint, v);
  ddprintf("QOV%02d%05d:%d.%s answer_getValue() '%s'\n", dev->type, dev->serial, channel, datapoint,
           traced_value(datapoint, v).c_str());
  if (is_secret_parameter(datapoint))
    send_undumped_answer();
  else
    finish_rpc(CCU_DEST_ANSWER, nullptr, 0);
}

void process_getValue(device* dev, int16_t channel, const char* datapoint) {
  if (!dev) {
    send_answer_FAIL(-2, "Unknown instance");
    return;
  }
  ddprintf("getValue(QOV%02d%05d:%d.%s)\n", dev->type, dev->serial, channel, text(datapoint));
  if (!datapoint || !*datapoint) {
    unknown_parameter("process_getValue", dev, channel, datapoint);
    return;
  }
  const param_rec* p = get_device_paramset_rec(dev, channel, datapoint);
  if (!p) {
    // INSTALL_TEST is answered as false on channels from 1 up even though the device has no record
    // for it. The record lookup comes first, so a device that does define the datapoint takes the
    // normal path.
    if (channel >= 1 && is_install_test(datapoint))
      send_answer_BOOL(0, 0);
    else
      unknown_parameter("process_getValue", dev, channel, datapoint);
    return;
  }
  check_firmware("getValue", dev, channel, datapoint);
  if (dev->_parameter_request) {
    // The callback may change the global wd, so it is copied before and put back afterwards for
    // the code that follows.
    const wd_rec saved = wd;
    dev->_parameter_request(dev, channel, datapoint);
    wd = saved;
  }
  // A non-zero result means the family has taken over the answer; only 0 gets a fault here.
  // Returning in both cases keeps answer_getValue from sending a second answer.
  if (param_fget(p) && dev->_fget_parameter) {
    if (!dev->_fget_parameter(dev, channel, datapoint)) send_answer_FAIL(-4, "Unknown parameter");
    return;
  }
  answer_getValue(dev, channel, datapoint);
}

void process_setValue(const char* peer, device* dev, int16_t channel, const char* datapoint,
                      const rpc_value& value) {
  if (!dev) {
    send_answer_FAIL(-2, "Unknown instance");
    return;
  }
  const param_rec* p = get_device_paramset_rec(dev, channel, datapoint);
  if (!p) {
    // Without a record, INSTALL_TEST stores nothing: the caller gets the empty string first, then
    // the event goes out with value 1. For type 28, serial 123 and channel 1 the address reads
    // "QOV2800123:1".
    if (channel >= 1 && is_install_test(datapoint)) {
      send_answer_STR(nullptr);
      char address[32];
      std::snprintf(address, sizeof address, "QOV%02d%05d:%hd", dev->type, dev->serial, channel);
      add_rpc_event(address, INSTALL_TEST, "1", EV_BOOL);
      send_rpc_events(0);
      write_syslog(6, "QOV%02d%05d:%d.%s received", dev->type, dev->serial, channel, datapoint);
    } else {
      unknown_parameter("process_setValue", dev, channel, datapoint);
    }
    return;
  }
  check_firmware("setValue", dev, channel, datapoint);
  if (!(param_operations(p) & OP_WRITE)) {
    send_answer_FAIL(-1, "Parameter is not writeable");
    write_syslog(3, "QOV%02d%05d:%d.%s parameter is not writeable!", dev->type, dev->serial, channel, datapoint);
    return;
  }
  // Refused only when all three hold: the peer is not local, REMOTE-CMD is 0 and the datapoint
  // runs commands. The caller sees a plain "Failure"; the reason and the peer appear only in the
  // log.
  if (!is_local_peer(peer) && par_num(P_REMOTE_CMD) == 0 && is_command_datapoint(dev, datapoint)) {
    send_answer_FAIL(-1, "Failure");
    write_syslog(4, "%s denied writing to QOV%02d%05d:%d.%s from %s", "REMOTE-CMD", dev->type, dev->serial, channel,
                 datapoint, text(peer));
    return;
  }
  std::string v;
  // Copying or formatting the value can run out of memory; catching that here answers this one
  // call with a fault instead of letting the exception leave the handler.
  try {
    v = setvalue_text(value);
  } catch (const std::bad_alloc&) {
    send_answer_FAIL(-1, "Failure");
    write_syslog(3, "process_setValue(QOV%02d%05d:%d.%s) malloc() failed!", dev->type, dev->serial, channel,
                 datapoint);
    return;
  }
  // A text the registry cannot hand back whole is refused, never stored cut.
  if (v.size() > static_cast<size_t>(PARAM_VALUE_LEN)) {
    // The size is taken after trimming, so surrounding blanks do not count, and a text of exactly
    // PARAM_VALUE_LEN characters still passes.
    send_answer_FAIL(-1, "Value too long");
    write_syslog(3, "setValue 'QOV%02d%05d:%d.%s' value of %zu characters refused (at most %d)", dev->type,
                 dev->serial, channel, datapoint, v.size(), PARAM_VALUE_LEN);
    return;
  }
  // Zero means success here. Any other result skips the event, so receivers are not told of a
  // value that was not set.
  if (set_parameter(SET_SETVALUE, dev, channel, datapoint, v.c_str(), 1) == 0) {
    if (par_num(P_LOGLEVEL) >= 2) ddprintf("execute_event(%s)\n", datapoint);
    execute_event_put(datapoint);
    send_rpc_events(0);
  }
  // Reached whatever set_parameter returned, so this line in the log does not show that the value
  // was stored.
  if (is_install_test(datapoint))
    write_syslog(6, "QOV%02d%05d:%d.%s processed", dev->type, dev->serial, channel, datapoint);
}
