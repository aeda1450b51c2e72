// Celvano devices: the set and get slots by kind, and the helpers the kinds
// share.
#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

#include "core/tcp_handlers.h"
#include "logic/celvano_records.h"
#include "logic/celvano_trace.h"

// The kind decides which record the device head is cast to, so celvano_kind_of has to agree with
// the type that was allocated. An unknown kind or a missing argument gives 0.
int _set_celvano_parameter(device* dev, int16_t channel, const char* name, const char* value) {
  if (!dev || !name || !value) return 0;
  switch (celvano_kind_of(dev)) {
    case CELVANO_MAIL:
    case CELVANO_SMS:
    case CELVANO_PUSH:
      return set_celvano_msg_parameter(static_cast<celvano_msg_rec*>(dev), channel, name, value);
    case CELVANO_COMMANDS:
      return set_celvano_cmd_parameter(static_cast<celvano_cmd_rec*>(dev), channel, name, value);
    case CELVANO_CAM:
      return set_webcam_parameter(static_cast<celvano_cam_rec*>(dev), channel, name, value);
    default:
      return 0;
  }
}

char* _get_celvano_parameter(device* dev, int16_t channel, const char* name, char* buffer, int size) {
  if (!buffer || size < 1) return buffer;
  // Emptied before the other checks, so a missing device or name and an unknown kind give back an
  // empty text and not old buffer contents.
  buffer[0] = '\0';
  if (!dev || !name) return buffer;
  switch (celvano_kind_of(dev)) {
    case CELVANO_MAIL:
    case CELVANO_SMS:
    case CELVANO_PUSH:
      return get_celvano_msg_parameter(static_cast<celvano_msg_rec*>(dev), name, buffer, size);
    case CELVANO_COMMANDS:
      return get_celvano_cmd_parameter(static_cast<celvano_cmd_rec*>(dev), channel, name, buffer, size);
    case CELVANO_CAM:
      return get_webcam_parameter(static_cast<celvano_cam_rec*>(dev), channel, name, buffer, size);
    default:
      return buffer;
  }
}

void set_celvano_cmd_exec(device* dev, opt_text& field, int16_t channel, const char* name, const char* value) {
  // An unchanged value returns before the trace, so only real changes are logged with the client's
  // address. An unset field equals nothing, not even "", so writing "" to it stores an empty text.
  if (field && *field == value) return;
  char addr[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &httpcli_addr.sin_addr, addr, sizeof addr);
  celvano_trace(1, "QOV%02d%05d:%d set %s from %s:%d\n", dev->type, dev->serial, channel, name, addr,
                ntohs(httpcli_addr.sin_port));
  field = std::string(value);
}

// "OPTION_3" and "P_OPTION_3" both give 3; "OPTION_6" and "OPTION_12" give 0, which callers can
// take as "not an option".
int celvano_option_number(const char* name) {
  if (std::strncmp(name, "P_", 2) == 0) name += 2;
  if (std::strncmp(name, "OPTION_", 7) != 0) return 0;
  const char n = name[7];
  // For a bare "OPTION_" n is the terminator, and the first comparison fails before name[8] would
  // be read past the end.
  return n >= '1' && n <= '5' && name[8] == '\0' ? n - '0' : 0;
}

bool celvano_name_is(const char* name, const char* values_name) {
  if (std::strcmp(name, values_name) == 0) return true;
  return std::strncmp(name, "P_", 2) == 0 && std::strcmp(name + 2, values_name) == 0;
}

// The result is either the buffer or own's memory, so callers must use the returned pointer and
// keep own alive and unchanged meanwhile. With size 10 a text of 9 characters still fits the
// buffer; one of 10 goes to own.
char* celvano_whole_text(std::string& own, const std::string& text, char* buffer, int size) {
  if (text.size() < static_cast<size_t>(size)) {
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return buffer;
  }
  own = text;
  return own.data();
}

// Cuts to size - 1 characters. An unset text leaves the buffer as it was, so the caller has to
// have terminated it before, and size must be positive.
char* celvano_cut_text(const opt_text& text, char* buffer, int size) {
  if (text) std::snprintf(buffer, static_cast<size_t>(size), "%s", text->c_str());
  return buffer;
}
