// Webcam devices: their settings and commands.
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/config.h"
#include "core/log.h"
#include "core/strutil.h"
#include "logic/celvano_records.h"
#include "logic/celvano_trace.h"
#include "logic/webcam_exec.h"
#include "logic/webcam_files.h"
#include "logic/webcam_template.h"
#include "registry/device_upkeep.h"
#include "registry/param_rec.h"

namespace {

uint32_t now() { return static_cast<uint32_t>(time(nullptr)); }

// Replaces the eight bits from bit 4 of the parameter's word and keeps the others: flags 2 puts
// 0x20 there. A parameter the device does not have is skipped.
void set_param_flags(device* dev, uint16_t channel, const char* name, uint8_t flags) {
  if (param_rec* p = get_device_paramset_rec(dev, static_cast<int16_t>(channel), name))
    p->bits = (p->bits & ~(0xFFu << 4)) | (static_cast<uint32_t>(flags) << 4);
}

// True only when the number differs from the stored one. An unchanged value sets no flag and so
// causes no new image event.
bool set_number(uint16_t& field, const char* value, celvano_cam_rec* d) {
  const auto v = static_cast<uint16_t>(std::strtol(value, nullptr, 10));
  if (v == field) return false;
  field = v;
  d->flags |= CAM_IMAGE_DUE;
  return true;
}

// IP_DNS_ADR, USER, PASS: a blank-free copy; false when the value was refused.
bool set_access_text(celvano_cam_rec* d, opt_text& field, const char* name, const char* value) {
  std::string v = value;
  remove_whitespaces(v.data());
  // The blanks are removed in place, which shortens the C string but not the std::string, so its
  // length is set again before comparing and storing.
  v.resize(std::strlen(v.c_str()));
  // Only the host is checked, recognised by the address of its field. Templates put it into URLs
  // without percent-encoding, while user and password are encoded there.
  if (&field == &d->host && !valid_webcam_host(v)) {
    write_syslog(4, "QOV%02d%05d %s '%s' refused", d->type, d->serial, name, v.c_str());
    return false;
  }
  if (field && *field == v) return true;
  field = v;
  d->flags |= CAM_IMAGE_DUE;
  return true;
}

void cleanup_snapshots(celvano_cam_rec* d, const char* value) {
  // Only a number other than 0 starts the cleanup; 0 or a text without a number does nothing.
  if (std::strtol(value, nullptr, 10) == 0 || !par_len(P_WEBCAMSNAPSHOT)) return;
  const std::string folder = webcam_snapshot_folder(d);
  if (!is_folder(folder)) return;
  webcam_remove_folder(folder);
  // The numbering starts again because the folder with the earlier pictures has been removed.
  d->snapshot_index = 0;
}

void set_reload(celvano_cam_rec* d, const char* value) {
  auto v = static_cast<uint16_t>(std::strtol(value, nullptr, 10));
  // Cache mode refuses 0, since the timer reloads the cached image only while an interval is set.
  if (v == d->reload || ((d->flags & CAM_CACHE) && v == 0)) return;
  // Short intervals are raised to 10 seconds: 5 becomes 10, while 0 stays 0 and turns reloading
  // off.
  if (v >= 1 && v <= 9) v = 10;
  d->reload = v;
  d->last_image = now();
}

// One number carries two settings: the remainder by 4 gives the stream bits, and cache mode is on
// only when the remainder by 8 is 4. So 4 gives stream bits 0 with the cache on, and 5 gives
// stream 1 with the cache off.
void set_stream(celvano_cam_rec* d, const char* value) {
  const long v = std::strtol(value, nullptr, 10);
  const uint32_t stream = static_cast<uint32_t>(v % 4) & CAM_STREAM_MASK;
  const bool cache = v % 8 == 4;
  if ((d->flags & CAM_STREAM_MASK) != stream) {
    d->flags = (d->flags & ~CAM_STREAM_MASK) | stream | CAM_IMAGE_DUE;
  }
  if (((d->flags & CAM_CACHE) != 0) != cache) {
    d->flags = (cache ? d->flags | CAM_CACHE : d->flags & ~CAM_CACHE) | CAM_IMAGE_DUE;
    // Cache mode can't work without an interval, so an unset one becomes 60 seconds, counted from
    // now.
    if (cache && d->reload == 0) {
      d->reload = 60;
      d->last_image = now();
    }
  }
}

void set_active(celvano_cam_rec* d, const char* value) {
  const bool inactive = std::strtol(value, nullptr, 10) == 0;
  // Setting the same state again ends here, so the parameter flags and the device's firmware state
  // are reset only on a real change.
  if (inactive == ((d->flags & CAM_INACTIVE) != 0)) return;
  d->flags = inactive ? d->flags | CAM_INACTIVE : d->flags & ~CAM_INACTIVE;
  celvano_trace(1, "QOV%02d%05d: RESET VERSION\n", d->type, d->serial);
  // The same two values as in the timer's set_offered: 1 for offered, 2 for not offered.
  const uint8_t flags = inactive ? 2 : 1;
  set_param_flags(d, 3, "BRIGHTNESS", flags);
  set_param_flags(d, 3, "MOTION", flags);
  reset_device_fw(d);
}

}  // namespace

// Most branches only store the value and set flags; check_webcam_timer later queues the events.
// The result is 1 for a refused host, whatever webcam_control or webcam_snapshot returns for a
// command, and otherwise 0, also for a name not handled here.
int set_webcam_parameter(celvano_cam_rec* d, int16_t channel, const char* name, const char* value) {
  const auto is = [name](const char* n) { return std::strcmp(name, n) == 0; };
  if (is("TYPE")) {
    const auto v = static_cast<uint16_t>(std::strtol(value, nullptr, 10));
    if (v != d->cam_type) {
      d->cam_type = v;
      d->flags |= CAM_IMAGE_DUE | CAM_INFO_DUE;
      // The assignment drops the cache's other flags too, and makes the next timer pass probe
      // which templates the new type has.
      d->config_cache.flags = WCC_PROBE;
    }
  } else if (is("PORT")) {
    set_number(d->port, value, d);
  } else if (is("WIDTH")) {
    set_number(d->width, value, d);
  } else if (is("HEIGHT")) {
    set_number(d->height, value, d);
  } else if (is("IP_DNS_ADR")) {
    if (!set_access_text(d, d->host, name, value)) return 1;
  } else if (is("USER")) {
    set_access_text(d, d->user, name, value);
  } else if (is("PASS")) {
    set_access_text(d, d->password, name, value);
    // Must come after the store, because it reads the password from the record.
    note_webcam_password(d);
  } else if (int n = celvano_option_number(name)) {
    // Option numbers start at 1 and the array at 0. An empty value is stored as an empty text,
    // which a template treats like an unset one.
    d->options[n - 1] = std::string(value);
  } else if (is("CMD_EXEC")) {
    set_celvano_cmd_exec(d, d->cmd_exec, channel, name, value);
  } else if (is("SNAPSHOTS")) {
    d->snapshots = static_cast<uint16_t>(std::strtol(value, nullptr, 10));
  } else if (is("CLEANUP")) {
    cleanup_snapshots(d, value);
  } else if (is("RELOAD")) {
    set_reload(d, value);
  } else if (is("STREAM")) {
    set_stream(d, value);
  } else if (is("ACTIVE")) {
    set_active(d, value);
  } else if (is("SET_MOTION")) {
    // The due flag is set even when the state stays the same, so each setting is reported.
    d->flags = (std::strtol(value, nullptr, 10) ? d->flags | CAM_MOTION : d->flags & ~CAM_MOTION) | CAM_MOTION_DUE;
  } else if (is("SET_BRIGHTNESS")) {
    d->brightness = static_cast<uint8_t>(std::strtol(value, nullptr, 10) & 0xFF);
    d->flags |= CAM_BRIGHTNESS_DUE;
  } else if (is("PTZ_CMD")) {
    // The four commands differ only in the template key they pass on; probe_templates looks for
    // the same keys.
    return webcam_control(d, channel, name, value, "ptz");
  } else if (is("IR")) {
    return webcam_control(d, channel, name, value, "ir");
  } else if (is("STATE")) {
    return webcam_control(d, channel, name, value, "sw");
  } else if (is("RESET")) {
    return webcam_control(d, channel, name, value, "reset");
  } else if (is("SEND")) {
    return webcam_snapshot(d);
  }
  return 0;
}
