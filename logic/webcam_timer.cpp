// Webcam devices: the timer pass, once a second. It reloads the image (in
// CACHE mode through the cache child), probes which control templates the
// configuration offers and reports the values that changed.
#include <ctime>

#include "logic/celvano_records.h"
#include "logic/webcam_files.h"
#include "registry/device_upkeep.h"
#include "registry/events.h"
#include "registry/param_rec.h"

namespace {

void set_offered(device* dev, uint16_t channel, const char* name, bool offered) {
  // Writes 1 for offered or 2 for not offered into the eight bits from bit 4, that is 0x10 or
  // 0x20, and leaves the other bits alone.
  if (param_rec* p = get_device_paramset_rec(dev, static_cast<int16_t>(channel), name))
    p->bits = (p->bits & ~(0xFFu << 4)) | (static_cast<uint32_t>(offered ? 1 : 2) << 4);
}

bool has(celvano_cam_rec* d, const char* key, int16_t number) {
  return get_webcam_config(d->cam_type, key, number, d->config_cache, 0).has_value();
}

void probe_templates(celvano_cam_rec* d) {
  if (!(d->config_cache.flags & WCC_PROBE)) return;
  // Cleared at once, so the lookups run once per request and not every second.
  d->config_cache.flags &= static_cast<uint8_t>(~WCC_PROBE);
  uint32_t bits = 0;
  if (has(d, "ptz", -1)) bits |= CAM_HAS_PTZ;
  if (has(d, "ir", -1)) bits |= CAM_HAS_IR;
  if (has(d, "img", 2)) {
    bits |= CAM_HAS_SNAP;
    // RESET is looked for only when the snapshot template "img" 2 exists.
    if (has(d, "reset", 0)) bits |= CAM_HAS_RESET;
  }
  if (has(d, "sw", -1)) bits |= CAM_HAS_SW;
  // Holds just the bits that differ: with PTZ before and PTZ and IR now, only IR is left and only
  // its parameter is rewritten. No difference means no device reset.
  const uint32_t changed = (d->flags & CAM_HAS_MASK) ^ bits;
  if (!changed) return;
  d->flags = (d->flags & ~CAM_HAS_MASK) | bits;
  if (changed & CAM_HAS_SNAP) set_offered(d, 2, "SEND", bits & CAM_HAS_SNAP);
  if (changed & CAM_HAS_RESET) set_offered(d, 2, "RESET", bits & CAM_HAS_RESET);
  if (changed & CAM_HAS_PTZ) set_offered(d, 1, "PTZ_CMD", bits & CAM_HAS_PTZ);
  if (changed & CAM_HAS_IR) set_offered(d, 1, "IR", bits & CAM_HAS_IR);
  if (changed & CAM_HAS_SW) set_offered(d, 4, "STATE", bits & CAM_HAS_SW);
  reset_device_fw(d);
}

}  // namespace

void check_webcam_timer(celvano_cam_rec* d) {
  const uint32_t now = static_cast<uint32_t>(time(nullptr));
  // The unsigned difference means that a last_image later than now, as after the clock was set
  // back, gives a huge number and a reload at once.
  bool reload_due = d->reload && now - d->last_image >= d->reload;
  if (reload_due && (d->flags & CAM_CACHE)) {
    // No IMAGE value is read for this reload, so the interval has to be restarted here.
    d->last_image = now;
    webcam_cache_reload(d);
    reload_due = false;
  }
  probe_templates(d);
  if (!(d->flags & (CAM_IMAGE_DUE | CAM_MOTION_DUE | CAM_INFO_DUE)) && !reload_due) return;
  // While the motion flag is set, any pass that reports something sends the image too.
  const bool image = reload_due || (d->flags & (CAM_IMAGE_DUE | CAM_MOTION));
  // Selects the channel before the values are queued, since queue_webcam_value reads wd.channel: 1
  // for INFO and IMAGE, 3 for MOTION and BRIGHTNESS.
  make_wd(d, 1);
  if (d->flags & CAM_INFO_DUE) queue_webcam_value(d, "INFO");
  if (image) queue_webcam_value(d, "IMAGE");
  make_wd(d, 3);
  if (d->flags & CAM_MOTION_DUE) queue_webcam_value(d, "MOTION");
  if (d->flags & CAM_BRIGHTNESS_DUE) queue_webcam_value(d, "BRIGHTNESS");
  send_rpc_events(0);
  // Cleared only after the checks above have used the flags.
  d->flags &= ~(CAM_IMAGE_DUE | CAM_MOTION_DUE | CAM_INFO_DUE | CAM_BRIGHTNESS_DUE);
}

void _check_celvano_timer(device* dev, uint32_t) {
  // The cast is valid only after the kind check.
  if (dev && celvano_kind_of(dev) == CELVANO_CAM) check_webcam_timer(static_cast<celvano_cam_rec*>(dev));
}
