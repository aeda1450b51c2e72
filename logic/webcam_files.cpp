/*
 * Derives a camera's folders and file names from its type and serial, so the same device leads to
 * the same paths. Both folder functions end in '/', and file names are appended directly. The rest
 * hands the record's settings to the templates and turns a value read into a queued event.
 */
#include "logic/webcam_files.h"

#include <cstdio>

#include "core/config.h"
#include "logic/webcam_exec.h"
#include "registry/events.h"
#include "registry/param_values.h"

namespace {

std::string own_name(const celvano_cam_rec* d) {
  char name[24];
  std::snprintf(name, sizeof name, "QOV%02d%05d", d->type, d->serial);
  return name;
}

}  // namespace

std::string webcam_snapshot_folder(const celvano_cam_rec* d) {
  return with_slash(par(P_WEBCAMSNAPSHOT)) + own_name(d) + "/";
}

std::string webcam_cache_folder(const celvano_cam_rec* d) {
  return with_slash(par(P_WEBCAMCACHE)) + own_name(d) + "/";
}

std::string webcam_snapshot_name(const celvano_cam_rec* d, unsigned n) {
  char number[16];
  std::snprintf(number, sizeof number, "_%03hu.jpg", static_cast<unsigned short>(n));
  return own_name(d) + number;
}

std::string webcam_cached_image(const celvano_cam_rec* d) { return webcam_cache_folder(d) + own_name(d) + ".jpg"; }

webcam_params webcam_params_of(const celvano_cam_rec* d) {
  webcam_params p;
  // These are pointers into the record, not copies: the result must not outlive d.
  p.host = &d->host;
  p.port = d->port;
  p.user = &d->user;
  p.password = &d->password;
  p.options = d->options;
  return p;
}

void queue_webcam_value(celvano_cam_rec* d, const char* name) {
  char buffer[PARAM_VALUE_LEN + 1] = {};
  // wd.channel must already be set, as check_webcam_timer does through make_wd.
  const char* value = get_webcam_parameter(d, static_cast<int16_t>(wd.channel), name, buffer, static_cast<int>(sizeof buffer));
  execute_event_put_s(name, value);
}
