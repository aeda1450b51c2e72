// Registration of event receivers (init) and the logic layer's identifier.
#include "registry/rpc_receivers.h"

#include <syslog.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/config.h"
#include "core/log.h"
#include "core/url_userinfo.h"

std::list<rpc_receiver> init_list;
std::optional<std::string> rpc_ccuinit_identifier;

namespace {

bool has_control_char(const char* text) {
  if (!text) return false;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; p++)
    if (*p < 32) return true;
  return false;
}

bool empty(const char* text) { return !text || !*text; }

// Host and port of "proto://[user-info@]host:port..."; false without the
// separators ("://" followed somewhere by ':').
bool split_url(const char* url, std::string& host, int32_t& port) {
  const char* scheme_end = std::strstr(url, "://");
  if (!scheme_end || !std::strchr(scheme_end + 3, ':')) return false;
  // The host stands behind the user-info, when there is one.
  const char* start = url + url_host_start(url);
  const char* colon = std::strchr(start, ':');
  host.assign(start, colon ? static_cast<size_t>(colon - start) : std::strlen(start));
  port = colon ? static_cast<int32_t>(std::atoi(colon + 1)) : 0;
  return true;
}

// The logic layer registers from the url that holds HM-HOST and its port.
bool is_logic_url(const char* url) {
  char key[300];
  std::snprintf(key, sizeof key, "%s:%hu", par(P_HM_HOST), hm_regaport);
  return std::strstr(url, key) != nullptr;
}

bool logic_layer_registered() {
  for (const rpc_receiver& r : init_list)
    if (is_logic_url(r.url.c_str())) return true;
  return false;
}

void check_logic_layer(const char* url, const char* id) {
  if (!is_logic_url(url)) return;
  if (empty(id)) {
    rpc_ccuinit_identifier.reset();
    return;
  }
  rpc_ccuinit_identifier = id;
  write_syslog(LOG_INFO, "RPC-server from HM-CCU (%s) registered!", id);
}

}  // namespace

bool is_logic_layer(const rpc_receiver& r) { return r.host == par(P_HM_HOST) && r.port == hm_regaport; }

void update_init(const char* url, const char* id) {
  // Logs and traces show the url without its user-info.
  const std::string shown = mask_url_userinfo(url ? url : "");
  if (par_num(P_LOGLEVEL) >= 5) ddprintf("update_init('%s','%s')\n", shown.c_str(), id ? id : "");
  // A control character in either text would break the receiver file's lines.
  if (empty(url) || !std::strstr(url, "bin") || has_control_char(url) || has_control_char(id)) {
    write_syslog(LOG_WARNING, "init(%s) '%s' not supported", shown.c_str(), id ? id : "");
    return;
  }
  std::string host;
  int32_t port = 0;
  const bool separators = split_url(url, host, port);

  auto it = init_list.begin();
  while (it != init_list.end() && it->url != url) ++it;
  if (it != init_list.end()) {
    if (!empty(id) && separators) {
      it->id = id;
      it->url = url;
      it->host = host;
      it->port = port;
    } else {
      drop_receiver_deliveries(*it);
      init_list.erase(it);
    }
  } else if (!empty(id) && separators) {
    // Beyond the limit only the logic layer, and only once: any url may
    // hold its host and port.
    if (init_list.size() >= RPC_RECEIVER_LIMIT && (!is_logic_url(url) || logic_layer_registered())) {
      write_syslog(LOG_WARNING, "init(%s) '%s' not supported", shown.c_str(), id);
      return;
    }
    static uint64_t keys = 0;
    rpc_receiver r;
    r.key = ++keys;
    r.id = id;
    r.url = url;
    r.host = host;
    r.port = port;
    init_list.push_back(std::move(r));
  }
  check_logic_layer(url, id);
}
