// Celvano messages (kinds 0-2) and command channels (kind 3): their values.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "logic/celvano_records.h"
#include "logic/celvano_send.h"
#include "registry/device_upkeep.h"

namespace {

// Text that is no number gives 0, and anything after the digits is ignored: "12abc" is 12.
int32_t decimal(const char* value) { return static_cast<int32_t>(std::strtol(value, nullptr, 10)); }

// The text field of a message kind that a name addresses, or none.
opt_text* msg_text_field(celvano_msg_rec* d, const char* name) {
  if (celvano_name_is(name, "TEXT")) return &d->text;
  // Three names share one field because each message kind has one recipient. The kind is not
  // checked, so any of the names reaches it.
  if (celvano_name_is(name, "MAILTO") || celvano_name_is(name, "PHONE") || celvano_name_is(name, "APIKEY"))
    return &d->recipient;
  if (celvano_name_is(name, "MAILCC")) return &d->mail_cc;
  if (celvano_name_is(name, "SUBJECT")) return &d->subject;
  // Options count from 1 and the array from 0; a result of 0 means another name and falls through.
  if (int n = celvano_option_number(name)) return &d->options[n - 1];
  return nullptr;
}

// Returns a pointer so that the set and get functions share one mapping of names to fields.
int32_t* msg_number_field(celvano_msg_rec* d, const char* name) {
  if (celvano_name_is(name, "PRIORITY")) return &d->priority;
  if (celvano_name_is(name, "TYPE")) return &d->msg_type;
  if (celvano_name_is(name, "TEMPLATEID")) return &d->template_id;
  return nullptr;
}

}  // namespace

// Stores a value under its name, or sends on SEND. SEND uses what is stored at that moment, so
// texts and numbers must be set before it. The result is 0 for unknown names too.
int set_celvano_msg_parameter(celvano_msg_rec* d, int16_t channel, const char* name, const char* value) {
  if (opt_text* t = msg_text_field(d, name)) *t = std::string(value);
  if (int32_t* n = msg_number_field(d, name)) *n = decimal(value);
  if (std::strcmp(name, "CMD_EXEC") == 0) set_celvano_cmd_exec(d, d->cmd_exec, channel, name, value);
  if (std::strcmp(name, "SEND") == 0) {
    // The message points into the record instead of copying the texts, so the record has to stay
    // unchanged while celvano_send reads it.
    celvano_message m;
    m.kind = celvano_kind_of(d);
    m.cmd_exec = &d->cmd_exec;
    m.itp[0] = d->template_id;
    m.itp[1] = d->msg_type;
    m.itp[2] = d->priority;
    m.params[0] = &d->text;
    m.params[1] = &d->recipient;
    m.params[2] = &d->mail_cc;
    m.params[3] = &d->subject;
    m.options = d->options;
    celvano_send(d, channel, m);
  }
  return 0;
}

int set_celvano_cmd_parameter(celvano_cmd_rec* d, int16_t channel, const char* name, const char* value) {
  // CHANNELS and CMD_EXEC belong to the whole device and are handled before the channel is
  // checked.
  if (std::strcmp(name, "CHANNELS") == 0) {
    long n = std::strtol(value, nullptr, 10);
    // Kept within 1 to 16, so "0" or plain text gives 1 and "40" gives 16.
    n = n < 1 ? 1 : n > CELVANO_CMD_CHANNELS ? CELVANO_CMD_CHANNELS : n;
    if (static_cast<uint32_t>(n - 1) != (d->par & 15)) {
      // The count is stored less one to fit four bits: 16 becomes 15. The other bits of par are
      // kept.
      d->par = (d->par & ~15u) | static_cast<uint32_t>(n - 1);
      // This has to follow the change of par, from which the declarations take the channel count.
      _sync_celvano_paramsets(d, 99, 0);
      reset_device_fw(d);
    }
    return 0;
  }
  if (std::strcmp(name, "CMD_EXEC") == 0) {
    set_celvano_cmd_exec(d, d->cmd_exec, channel, name, value);
    return 0;
  }
  // Guards the array indexes. The limit is the 16 channels of the record, not the number in use,
  // so values of unused channels can be stored as well.
  if (channel < 1 || channel > CELVANO_CMD_CHANNELS) return 0;
  const int c = channel - 1;
  if (celvano_name_is(name, "TYPE")) {
    d->msg_type[c] = decimal(value);
  } else if (celvano_name_is(name, "TEMPLATEID")) {
    d->template_id[c] = decimal(value);
  } else if (int n = celvano_option_number(name)) {
    d->options[c][n - 1] = std::string(value);
  } else if (std::strcmp(name, "SEND") == 0) {
    celvano_message m;
    m.kind = CELVANO_COMMANDS;
    m.cmd_exec = &d->cmd_exec;
    m.itp[0] = d->template_id[c];
    m.itp[1] = d->msg_type[c];
    // Command channels keep no priority and none of the four message texts; only their options are
    // passed.
    m.itp[2] = 0;
    m.options = d->options[c];
    celvano_send(d, channel, m);
  }
  return 0;
}

// An unknown name leaves the buffer as it was. Callers must use the returned pointer, since a long
// CMD_EXEC comes back in value_buf instead of the buffer.
char* get_celvano_msg_parameter(celvano_msg_rec* d, const char* name, char* buffer, int size) {
  if (int32_t* n = msg_number_field(d, name)) {
    std::snprintf(buffer, static_cast<size_t>(size), "%d", *n);
  } else if (opt_text* t = msg_text_field(d, name)) {
    celvano_cut_text(*t, buffer, size);
  } else if (std::strcmp(name, "CMD_EXEC") == 0) {
    return celvano_whole_text(d->value_buf, text_or_empty(d->cmd_exec), buffer, size);
  } else if (std::strcmp(name, "RETURN") == 0 || std::strcmp(name, "WORKING") == 0) {
    // Neither value is tracked in the record, so both read as 0.
    std::snprintf(buffer, static_cast<size_t>(size), "0");
  }
  return buffer;
}

// Follows the order of the set function: device-wide names first, then the channel check that
// protects the arrays.
char* get_celvano_cmd_parameter(celvano_cmd_rec* d, int16_t channel, const char* name, char* buffer, int size) {
  if (std::strcmp(name, "CHANNELS") == 0) {
    std::snprintf(buffer, static_cast<size_t>(size), "%d", celvano_cmd_channels(d));
    return buffer;
  }
  if (std::strcmp(name, "CMD_EXEC") == 0) return celvano_whole_text(d->value_buf, text_or_empty(d->cmd_exec), buffer, size);
  // The buffer is returned unwritten for a channel outside the record.
  if (channel < 1 || channel > CELVANO_CMD_CHANNELS) return buffer;
  const int c = channel - 1;
  if (celvano_name_is(name, "TYPE"))
    std::snprintf(buffer, static_cast<size_t>(size), "%d", d->msg_type[c]);
  else if (celvano_name_is(name, "TEMPLATEID"))
    std::snprintf(buffer, static_cast<size_t>(size), "%d", d->template_id[c]);
  else if (int n = celvano_option_number(name))
    celvano_cut_text(d->options[c][n - 1], buffer, size);
  else if (std::strcmp(name, "RETURN") == 0 || std::strcmp(name, "WORKING") == 0)
    std::snprintf(buffer, static_cast<size_t>(size), "0");
  return buffer;
}
