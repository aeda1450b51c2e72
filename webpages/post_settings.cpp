// The settings page (POST m=2): the whole configuration text, written to
// qovd.ini through the crash-safe file replacement and applied.
#include <cstring>

#include "core/config.h"
#include "core/daemon.h"
#include "core/file_replace.h"
#include "core/ini_file.h"
#include "core/log.h"
#include "core/sysroot.h"
#include "logic/celvano_records.h"
#include "registry/ccu_calls.h"
#include "registry/device.h"
#include "webpages/http_request_reader.h"
#include "webpages/page_output.h"
#include "webpages/pages.h"
#include "webpages/password_file.h"
#include "webpages/settings_text.h"

namespace {

// An empty text puts the connection settings back to their defaults.
void reset_connection_settings() {
  for (int key : {P_LISTENPORT, P_RPCHOST, P_RPCPORT, P_HM_HOST, P_HM_SCRIPT_PORT, P_HM_REGA_PORT, P_AUTOSAVE,
                  P_ADDRESS_BUFFER})
    set_param_default(key);
  // Only a size below 3000 is reset: 2999 goes to the default, 5000 stays.
  if (par_num(P_RCVLOGSIZE) < 3000) set_param_default(P_RCVLOGSIZE);
  write_current_paramset();
}

// The webcams read their configuration file again.
void webcams_reread_config() {
  for (device* d = device_list; d; d = d->next)
    if (d->type == 91 && d->serial >= 4000 && d->serial <= 4999)
      if (auto* cam = dynamic_cast<celvano_cam_rec*>(d)) cam->config_cache.flags = WCC_PROBE;
}

void apply_value(int id, const std::string& value) {
  // Ids from 100 up belong to multi-value keys, whose names come from get_multipar_key; param_text
  // is indexed only with the single keys below.
  if (id >= 100) {
    const char* key = get_multipar_key(id);
    // The mask gets the whole "key=value" text; the log line then skips the key and its '=', hence
    // strlen(key) + 1.
    const std::string masked = mask_config_secret((std::string(key) + "=" + value).c_str());
    ddprintf("param-set:(%s) = '%s'\n", key, masked.c_str() + std::strlen(key) + 1);
    set_param(id, value, 1);
    return;
  }
  ddprintf("param-change:(%s) = '%s' -> '%s'\n", param_text[id].key, par(id), value.c_str());
  set_param(id, value, 1);
  if (id == P_SUBSCRIBE_WR) subscribe_to_ccu_events(CCU_DEST_WIRED);
  if (id == P_SUBSCRIBE_RF) subscribe_to_ccu_events(CCU_DEST_RF);
  if (id == P_WEBCAMCONFIG) webcams_reread_config();
}

// Runs only once the new ini file is in place. A single key that was left out, or given without
// '=', is not in plan.seen and takes its default if its flag says so.
void apply_plan(const settings_plan& plan) {
  cleanup_params();
  for (const auto& [id, value] : plan.sets) apply_value(id, value);
  for (int key = 0; key < PARAM_COUNT; key++)
    if (!plan.seen[key] && (param_text[key].flags & PF_DEFAULT_ON_OMIT)) set_param_default(key);
  // No value leaves the password file alone, an empty one only removes it. For a new password the
  // old file goes first, so its hash does not outlast the change.
  if (plan.password) {
    remove_password_file();
    if (!plan.password->empty()) write_password_file(*plan.password);
  }
  check_params();
}

}  // namespace

void post_settings(const page_call& call, std::string& body) {
  static const char field[] = "qovdconfig=";
  const size_t at = body.find(field);
  if (at == std::string::npos) {
    send_http_header(call.sock, 404);
    return;
  }
  // sizeof counts the closing NUL, so the name is 12 - 1 = 11 characters long; a body that starts
  // with the field has its text from index 11.
  const size_t from = at + sizeof field - 1;
  // The field's end is looked for in the raw body, before translation, so that an ampersand
  // appearing in the translated text cannot cut it short.
  const size_t amp = body.find('&', from);
  std::string text = body.substr(from, amp == std::string::npos ? std::string::npos : amp - from);
  translate_post_buffer(text.data(), static_cast<int>(text.size()));
  // The translation works in place and the string keeps its old size; cutting at the first NUL
  // makes the length fit the text again.
  text.resize(std::strlen(text.c_str()));

  if (text.empty()) {
    reset_connection_settings();
  } else {
    // The plan compares the text with the current values, so it must be made before apply_plan
    // changes them.
    const settings_plan plan = plan_settings(text);
    const std::string path = config_ini_path();
    if (replace_file_contents(path, plan.ini))
      apply_plan(plan);
    else
      write_syslog(3, "write '%s' %s", path.c_str(), std::strerror(errno));
  }
  write_proxy_params(sys_path(PARAMS_EXPORT_FILE).c_str());
  page_printf(call.sock, "HTTP/1.1 302 Found\r\nLocation: http://%s%s?sid=<!SID!>&m=12\r\n\r\n", call.host.c_str(),
              call.path.c_str());
}
