// Webcam devices: reading their values, the image view above all.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/config.h"
#include "core/log.h"
#include "core/strutil.h"
#include "core/textblocks.h"
#include "logic/celvano_records.h"
#include "logic/webcam_exec.h"
#include "logic/webcam_files.h"
#include "logic/webcam_format.h"
#include "logic/webcam_template.h"

namespace {

constexpr int IMAGE_VIEW_BLOCK = 57;
// The values of the image view: two view kinds, the large and the small
// image URL, width, height, title.
constexpr const char* IMAGE_VIEW_VALUES = "ssssdds";

// True for a folder as well, since stat only has to succeed.
bool file_exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

// Looks up the camera type's "img" template of this number and fills it in for a URL, so user and
// password are percent-encoded. No template gives no URL, and image_view then leaves the view out.
std::optional<std::string> image_url(celvano_cam_rec* d, int16_t number) {
  const std::optional<std::string> tmpl = get_webcam_config(d->cam_type, "img", number, d->config_cache, 1);
  if (!tmpl) return std::nullopt;
  return subst_webcam_params(*tmpl, webcam_params_of(d), subst_mode::url);
}

// The values go to printf in the order of IMAGE_VIEW_VALUES: small kind, large kind, large URL,
// small URL, width, height, title. The format must have passed printf_takes first, because a
// changed order or type here would no longer match what was checked.
std::string format_view(const std::string& format, const char* small_kind, const char* large_kind,
                        const std::string& large, const std::string& small, int width, int height) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  const char* title = "Webcam Image";
  // The first call only measures. The second writes n characters and a terminator, hence the
  // buffer of n + 1, and the later resize drops the terminator again.
  const int n = std::snprintf(nullptr, 0, format.c_str(), small_kind, large_kind, large.c_str(), small.c_str(), width,
                              height, title);
  if (n <= 0) return std::string();
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), format.c_str(), small_kind, large_kind, large.c_str(), small.c_str(), width,
                height, title);
#pragma GCC diagnostic pop
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string image_view(celvano_cam_rec* d) {
  // Reading the image restarts the reload interval, because check_webcam_timer counts d->reload
  // seconds from last_image. Outside cache mode this is what keeps a due reload from being due
  // again on the next pass.
  d->last_image = static_cast<uint32_t>(time(nullptr));
  std::optional<std::string> large, small;
  // Without the cache, each image picks its own template: flag bit 2 gives the large image "img" 1
  // instead of 0, and bit 1 does the same for the small one. With flags 2 the large image is the
  // stream and the small one a still image. In cache mode both show the one cached file, if it
  // exists.
  if (!(d->flags & CAM_CACHE)) {
    large = image_url(d, (d->flags & 2) ? 1 : 0);
    small = image_url(d, (d->flags & 1) ? 1 : 0);
  } else if (par_len(P_WEBCAMCACHE)) {
    const std::string cached = webcam_cached_image(d);
    if (file_exists(cached)) {
      char url[512];
      // The time at the end makes the URL differ from second to second, so that a browser fetches
      // the reloaded file instead of showing its stored copy.
      std::snprintf(url, sizeof url, "/addons/qovd/index.ccc?file=%s&%lu", cached.c_str(),
                    static_cast<unsigned long>(time(nullptr)));
      large = small = std::string(url);
    }
  }
  std::string result;
  if (large && small) {
    if (const std::optional<std::string> view = get_text(IMAGE_VIEW_BLOCK)) {
      // The text block becomes the printf format, so it is checked first. A block that does not
      // fit is logged and leaves the view out, while the snapshot row below can still appear.
      if (printf_takes(view->c_str(), IMAGE_VIEW_VALUES))
        result = format_view(*view, (d->flags & 1) ? "stream" : "image", (d->flags & 2) ? "stream" : "image",
                             *large, *small, d->width, d->height);
      else
        write_syslog(3, "text block %d does not take the values of the image view (%s)", IMAGE_VIEW_BLOCK,
                     IMAGE_VIEW_VALUES);
    }
  }
  const std::string folder = webcam_snapshot_folder(d);
  // The link needs a snapshot setting other than 0, a configured path and a folder that exists,
  // which is not so after a cleanup.
  if (d->snapshots && par_len(P_WEBCAMSNAPSHOT) && is_folder(folder)) {
    char row[1024];
    std::snprintf(row, sizeof row,
                  "<tr><td colspan=2><div class=\"ControlBtnInfo\"><a "
                  "href=\"/addons/qovd/index.ccc?file=%s&hide=1&efilter=.jpg&title=QOV%02d%05d+Webcam+Snapshots&img=%"
                  "d&sort=2\" target=\"_blank\">Snapshots</a></div></td></tr>",
                  folder.c_str(), d->type, d->serial, d->height);
    result += row;
  }
  // With neither view nor link the value is one blank rather than an empty text.
  return result.empty() ? std::string(" ") : result;
}

std::string info_text(celvano_cam_rec* d) {
  const std::optional<std::string> info = get_webcam_config(d->cam_type, "info", 0, d->config_cache, 1);
  // Only the first word of the "info" template is used: "ABC 12" gives "ABC". Without a template,
  // camera type 7 reads as "TYPE 7".
  if (info) {
    size_t end = 0;
    while (end < info->size() && !is_blank((*info)[end])) end++;
    return info->substr(0, end);
  }
  char text[16];
  std::snprintf(text, sizeof text, "TYPE %hu", d->cam_type);
  return text;
}

}  // namespace

// Callers must use the returned pointer, not their buffer: CMD_EXEC, INFO and IMAGE go through
// d->value_buf and return what celvano_whole_text gives. A name not handled here leaves the buffer
// untouched, which is why queue_webcam_value clears it beforehand.
char* get_webcam_parameter(celvano_cam_rec* d, int16_t, const char* name, char* buffer, int size) {
  const auto is = [name](const char* n) { return std::strcmp(name, n) == 0; };
  const auto put = [buffer, size](const char* fmt, int v) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::snprintf(buffer, static_cast<size_t>(size), fmt, v);
#pragma GCC diagnostic pop
  };
  // Some values are not the stored field: STREAM reads 4 in cache mode and the stream bits
  // otherwise, matching what set_stream accepts. CLEANUP reads 0, and a negative last PTZ or IR
  // command reads as 0.
  if (is("TYPE")) put("%d", d->cam_type);
  else if (is("PORT")) put("%d", d->port);
  else if (is("WIDTH")) put("%d", d->width);
  else if (is("HEIGHT")) put("%d", d->height);
  else if (is("SNAPSHOTS")) put("%d", d->snapshots);
  else if (is("RELOAD")) put("%d", d->reload);
  else if (is("IP_DNS_ADR")) std::snprintf(buffer, static_cast<size_t>(size), "%s", text_or_empty(d->host));
  else if (is("USER")) std::snprintf(buffer, static_cast<size_t>(size), "%s", text_or_empty(d->user));
  else if (is("PASS")) std::snprintf(buffer, static_cast<size_t>(size), "%s", text_or_empty(d->password));
  else if (int n = celvano_option_number(name)) celvano_cut_text(d->options[n - 1], buffer, size);
  else if (is("CMD_EXEC")) return celvano_whole_text(d->value_buf, text_or_empty(d->cmd_exec), buffer, size);
  else if (is("CLEANUP")) put("%d", 0);
  else if (is("STREAM")) put("%d", (d->flags & CAM_CACHE) ? 4 : static_cast<int>(d->flags & CAM_STREAM_MASK));
  else if (is("ACTIVE")) put("%d", (d->flags & CAM_INACTIVE) ? 0 : 1);
  else if (is("MOTION") || is("SET_MOTION")) put("%d", (d->flags & CAM_MOTION) ? 1 : 0);
  else if (is("BRIGHTNESS") || is("SET_BRIGHTNESS")) put("%d", d->brightness);
  else if (is("PTZ_CMD")) put("%d", d->last_ptz < 0 ? 0 : d->last_ptz);
  else if (is("IR")) put("%d", d->last_ir < 0 ? 0 : d->last_ir);
  else if (is("STATE")) put("%d", (d->flags & CAM_SWITCH) ? 1 : 0);
  else if (is("INFO")) return celvano_whole_text(d->value_buf, info_text(d), buffer, size);
  else if (is("IMAGE")) return celvano_whole_text(d->value_buf, image_view(d), buffer, size);
  return buffer;
}
