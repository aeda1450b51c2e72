// The system device family: creation of the six kinds with their defaults,
// the slots, deletion, and the helpers every file of the family uses.
#include "logic/system_family.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>

#include "core/children.h"
#include "core/strutil.h"
#include "logic/families.h"

namespace {

struct kind_info {
  const char* version;
  int16_t channels;
};
// Indexed by kind, so the rows must stay in the order of the SYS_KIND_ values. The multi-dimmer
// has 17 channels because its system channel comes before the 16 dimmers.
constexpr kind_info kinds[SYS_KINDS] = {
    {"2.13", 16}, {"2.11", 16}, {"1.12", 17}, {"1.6", 16}, {"2.13", 3}, {"2.11", 1},
};

// A creation option read as a decimal number: 0 when it is missing or does
// not begin with a digit; large numbers saturate.
int option_number(const char* options, const char* key) {
  const std::optional<std::string> v = get_param(key, options);
  if (!v || v->empty() || v->front() < '0' || v->front() > '9') return 0;
  long n = 0;
  for (char c : *v) {
    if (c < '0' || c > '9') break;
    // Digits are dropped once n has reached 1000000, so the result stays below 10000000 and fits
    // an int: "12345678" gives 1234567.
    if (n < 1000000) n = n * 10 + (c - '0');
  }
  return static_cast<int>(n);
}

// True when the options hold the key at all, also with an empty value.
bool option_present(const char* options, const char* key) {
  if (!options) return false;
  const size_t n = std::strlen(key);
  // strstr also finds the key inside a longer one, so a hit counts only at the start or after '&',
  // and with '=' behind it. In "X_CMD_EXEC=a&CMD_EXEC=" the first hit is rejected and the second
  // accepted.
  for (const char* s = std::strstr(options, key); s; s = std::strstr(s + n, key))
    if ((s == options || s[-1] == '&') && s[n] == '=') return true;
  return false;
}

// last_index from CHANNELS: min(CHANNELS, 16) - 1, or the fallback for 0.
uint32_t last_index_of(int channels, uint32_t fallback) {
  // CHANNELS 20 gives 15 and CHANNELS 3 gives 2. A missing or non-numeric option arrives as 0 and
  // takes the fallback of the kind.
  if (channels <= 0) return fallback;
  return static_cast<uint32_t>((channels > SYS_CH ? SYS_CH : channels) - 1);
}

device* new_timer(int channels) {
  auto* r = new (std::nothrow) sys_timer_rec();
  if (!r) return nullptr;
  for (int i = 0; i < SYS_CH; i++) {
    r->exec_timeout[i] = 60;
    r->filter_event[i] = 255;
  }
  r->state_bits = 0xFFFF;
  r->flags = last_index_of(channels, 15);
  return r;
}

void cmd_channel_defaults(sys_cmd_rec* r) {
  for (int i = 0; i < SYS_CH; i++) {
    r->exec_timeout[i] = 3600;
    r->max_val[i] = 100;
  }
}

device* new_command(const char* control, const char* options, int channels) {
  auto* r = new (std::nothrow) sys_cmd_rec();
  if (!r) return nullptr;
  cmd_channel_defaults(r);
  for (int i = 0; i < SYS_CH; i++) {
    r->restore_level[i] = 100;
    r->white[i] = 2000;
    r->rand_max[i] = 65535;
  }
  // Text that does not start with a number gives type 0. The type must be set before the next
  // lines, since both the mode and the channel fallback depend on it.
  if (control) r->channel_type = static_cast<uint8_t>(std::strtol(control, nullptr, 10));
  if (r->channel_type == SYS_CT_RGBW) {
    r->meta_flags = DEV_RGBW_UNFETCHED;
    const int mode = option_number(options, "MODE");
    // A missing MODE reads as 0 and so ends up as 7, like each other value outside 1 to 7.
    r->mode = static_cast<uint8_t>(mode >= 1 && mode <= 7 ? mode : 7);
  }
  // Without CHANNELS an RGBW device shows one channel, the other types show all 16.
  r->flags = last_index_of(channels, r->channel_type == SYS_CT_RGBW ? 0 : 15);
  return r;
}

device* new_multi_dimmer(const char* options, int channels) {
  auto* r = new (std::nothrow) sys_mdim_rec();
  if (!r) return nullptr;
  for (int i = 0; i < SYS_CH; i++) r->max_val[i] = 255;
  // The low four bits are left clear in the constant to take the last index, 0 to 15: CHANNELS 5
  // gives 0x000FFFF4. The fallback of 2 means three dimmers, the same as the declared CHANNELS
  // default.
  r->flags = 0x000FFFF0u | last_index_of(channels, 2);
  // An option with an empty value still sets the command, to an empty string, while a missing
  // option leaves exec_cmd as the record was constructed.
  if (option_present(options, "CMD_EXEC")) r->exec_cmd = get_param("CMD_EXEC", options).value_or("");
  return r;
}

device* new_host_watch() {
  auto* r = new (std::nothrow) sys_ping_rec();
  if (!r) return nullptr;
  for (int i = 0; i < SYS_CH; i++) {
    r->chan_flags[i] = SYS_PING_ACTIVE;
    r->interval_alive[i] = 60;
    r->interval_fail[i] = 60;
    // -1 stands for no open socket. A 0 here would make _delete_system_device close descriptor 0.
    r->socket[i] = -1;
  }
  return r;
}

device* new_power_meter() {
  auto* r = new (std::nothrow) sys_cmd_rec();
  if (!r) return nullptr;
  // Beyond the meter's own defaults a new meter gets the maximum and the
  // command time-out a command device has, so that no level is computed
  // against a maximum of 0.
  cmd_channel_defaults(r);
  r->max_energy = 999999999;
  r->channel_type = SYS_CT_SWITCH;
  r->mode = 15;
  return r;
}

// The same functions serve each kind; the description and paramset slots pick the kind themselves
// through system_kind_of. A new slot of the family has to be added here to reach new devices.
void install_slots(device* dev) {
  dev->_generate_description = _generate_system_description;
  dev->_sync_paramsets = _sync_system_paramsets;
  dev->_delete_device = _delete_system_device;
  dev->_save_paramset = _save_system_paramset;
  dev->_load_paramset = _load_system_paramset;
  dev->_list_paramset = _list_system_paramset;
  dev->_set_parameter = _set_system_parameter;
  dev->_get_parameter = _get_system_parameter;
  dev->_fget_parameter = _fget_system_parameter;
  dev->_check_timer = _check_system_timer;
}

}  // namespace

device* add_system_device(int16_t type, int32_t number, const char* control, const char* options) {
  if (type != SYSTEM_TYPE || number < 0) return nullptr;
  // The thousands of the number select the kind: 3012 gives 3, a host watch. The range check must
  // come before kinds[kind] is read.
  const int kind = number / 1000;
  if (kind >= SYS_KINDS) return nullptr;
  const int channels = option_number(options, "CHANNELS");
  device* dev = nullptr;
  switch (kind) {
    case SYS_KIND_TIMER: dev = new_timer(channels); break;
    case SYS_KIND_CMD: dev = new_command(control, options, channels); break;
    case SYS_KIND_MDIM: dev = new_multi_dimmer(options, channels); break;
    case SYS_KIND_PING: dev = new_host_watch(); break;
    case SYS_KIND_POWER: dev = new_power_meter(); break;
    default: dev = new (std::nothrow) sys_boot_rec(); break;
  }
  // The constructors above return null when memory runs out, which reaches the caller as a failed
  // creation.
  if (!dev) return nullptr;
  dev->version = kinds[kind].version;
  dev->channels = kinds[kind].channels;
  install_slots(dev);
  return dev;
}

// Empties the strings and closes the sockets, but does not free the record. Command devices and
// power meters share the second branch, as as_cmd_rec accepts both; a start-up signal matches no
// branch and has nothing to release.
void _delete_system_device(device* dev) {
  if (sys_timer_rec* t = as_timer_rec(dev)) {
    for (int i = 0; i < SYS_CH; i++) {
      t->exec_cmd[i].clear();
      t->timer_expr[i].clear();
    }
  } else if (sys_cmd_rec* c = as_cmd_rec(dev)) {
    for (int i = 0; i < SYS_CH; i++) {
      c->cmd_short[i].reset();
      c->cmd_long[i].reset();
      c->timer_cmd[i].reset();
      c->timer_expr[i].reset();
      for (std::string& p : c->ch_param[i]) p.clear();
      c->values_short[i].clear();
      c->values_long[i].clear();
      c->changed_dp[i].clear();
    }
    for (std::string& p : c->dev_param) p.clear();
  } else if (sys_mdim_rec* m = as_mdim_rec(dev)) {
    m->exec_cmd.reset();
  } else if (sys_ping_rec* p = as_ping_rec(dev)) {
    for (int i = 0; i < SYS_CH; i++) {
      p->host[i].clear();
      p->cmd_false[i].clear();
      p->cmd_true[i].clear();
      // A connect still in flight would otherwise stay open for good.
      if (p->socket[i] >= 0) close(p->socket[i]);
      // Resetting the field keeps a second call from closing the same number again, which could by
      // then belong to another open file.
      p->socket[i] = -1;
    }
  }
}

sys_timer_rec* as_timer_rec(device* dev) {
  // The kind is tested first and the cast then checks the real record type, so a mismatch in
  // either gives null. Callers must test the result before they use it.
  return system_kind_of(dev) == SYS_KIND_TIMER ? dynamic_cast<sys_timer_rec*>(dev) : nullptr;
}
sys_cmd_rec* as_cmd_rec(device* dev) {
  const int kind = system_kind_of(dev);
  return kind == SYS_KIND_CMD || kind == SYS_KIND_POWER ? dynamic_cast<sys_cmd_rec*>(dev) : nullptr;
}
sys_mdim_rec* as_mdim_rec(device* dev) {
  return system_kind_of(dev) == SYS_KIND_MDIM ? dynamic_cast<sys_mdim_rec*>(dev) : nullptr;
}
sys_ping_rec* as_ping_rec(device* dev) {
  return system_kind_of(dev) == SYS_KIND_PING ? dynamic_cast<sys_ping_rec*>(dev) : nullptr;
}
sys_boot_rec* as_boot_rec(device* dev) {
  return system_kind_of(dev) == SYS_KIND_BOOT ? dynamic_cast<sys_boot_rec*>(dev) : nullptr;
}

std::string system_channel_address(const device* dev, int channel) {
  char text[32];
  // Type 28, serial 1003 and channel 2 give "QOV2801003:2".
  std::snprintf(text, sizeof text, "QOV%02d%05d:%d", dev->type, dev->serial, channel);
  return text;
}

void system_child_setup(int keep_fd) {
  // A signal disposition of "ignore" would survive exec and disturb a command that waits for its
  // own children. The separate process group lets a signal reach the command together with the
  // processes it starts.
  signal(SIGCHLD, SIG_DFL);
  setpgid(0, 0);
  close_all_fds(keep_fd);
}

void system_fork_random() {
  // The limit is drawn anew for each test and lies between 4 and 13, so the body runs at least 5
  // and at most 14 times. The draws in the condition advance the generator too.
  for (int i = 0; i <= rand() % 10 + 4; i++) rand();
}
