// Received lines against the patterns of every active universal channel:
// a hit runs the channel's command, or answers with its reply, and then
// switches the channel's state and raises its events. A universal device
// never consumes a line, so every other device still sees it.
#include <cstring>
#include <string>

#include "core/config.h"
#include "core/log.h"
#include "core/serial_iface.h"
#include "gateways/gateways.h"
#include "gateways/universal_device.h"
#include "gateways/universal_match.h"
#include "registry/events.h"

namespace {

// Tests a received line against the patterns of each active channel and acts on the hits.
// process_universal_received filters by port and hands the channels in turn to offer_channel, with
// a line_ctx that carries the device, channel, line and port. offer_channel tests up to three
// patterns, lets hit_action run or send the command of each hit at once, and gathers the hits as
// bits. apply_outcome then turns those bits into flags, level and events, unless the channel has
// CMD_EXEC.
enum : int { HIT_SHORT = 1, HIT_LONG = 2, HIT_THIRD = 4 };

bool trace() { return par_num(P_LOGLEVEL) >= 2; }

// A port answers to its tty or its usb_path; an empty usb_path is left out of the comparison.
bool names_port(const char* name, const serial_interface* iface) {
  return !std::strcmp(name, iface->tty) || (iface->usb_path[0] && !std::strcmp(name, iface->usb_path));
}

struct line_ctx {
  universal_device* d;
  int channel;
  const char* line;
  serial_interface* iface;
};

// One pattern test; `tag` is the trace's letter ("s", "l", "2").
bool test_pattern(const line_ctx& x, const std::string& text, const regex_t& re, uint8_t bit, const char* tag,
                  const char* name) {
  // Channels count from 1 and records from 0, hence the minus one here and in the trace.
  const univ_channel& c = x.d->chan[x.channel - 1];
  if (c.flags & UCH_REG_MATCH) {
    // A pattern whose bit is not set in pattern_state counts as a miss and its regex_t is not
    // used. The trace shows 0 for a hit, as regexec does.
    const bool hit = (c.pattern_state & bit) && universal_regex_match(&re, x.line);
    if (trace())
      ddprintf("QOV%02d%05d:%d universal_received(%s) %s(%d) reg %s(%s) match(%d)\n", x.d->type, x.d->serial,
               x.channel, x.line, tag, x.channel - 1, name, text.c_str(), hit ? 0 : 1);
    return hit;
  }
  int agreed = 0;
  const bool hit = universal_prefix_match(text.c_str(), x.line, &agreed);
  if (trace())
    ddprintf("QOV%02d%05d:%d universal_received(%s) %s(%d) cmp %s(%s) len(%d:%d)\n", x.d->type, x.d->serial,
             x.channel, x.line, tag, x.channel - 1, name, text.c_str(), static_cast<int>(text.size()), agreed);
  return hit;
}

// The reply port of a channel: its own interface when it names another one
// than the device, else the port the line came from.
serial_interface* reply_port(const line_ctx& x) {
  const univ_channel& c = x.d->chan[x.channel - 1];
  if (c.channel_device[0] && std::strcmp(c.channel_device, x.d->iface_name) != 0)
    return get_interface(0, c.channel_device);
  return x.iface;
}

void hit_action(const line_ctx& x, const std::string* command, const char* tag) {
  univ_channel& c = x.d->chan[x.channel - 1];
  if (c.flags & UCH_CMD_EXEC) {
    // The command gets the received line as an argument; with an empty command the hit still
    // counts.
    if (!command->empty()) run_universal_command(x.d, x.channel, nullptr, command, x.line, 0);
  } else if (x.d->control == UK_KEY && !command->empty()) {
    // Only a key sends its command as a reply. Without CMD_EXEC, a hit on another kind sends
    // nothing and just goes on to apply_outcome.
    if (serial_interface* port = reply_port(x)) {
      if (trace())
        ddprintf("QOV%02d%05d:%d universal_received(%s) %s(%d) -> send(%s)\n", x.d->type, x.d->serial, x.channel,
                 x.line, tag, x.channel - 1, command->c_str());
      universal_send(port, command->c_str(), c.repeat);
    }
  }
  if (trace())
    ddprintf("QOV%02d%05d:%d universal_received(%s) %s(%d) done\n", x.d->type, x.d->serial, x.channel, x.line, tag,
             x.channel - 1);
}

// The events of one outcome (short 0, long 1, third 2) by kind.
void outcome_events(uint8_t kind, int which) {
  switch (kind) {
    case UK_KEY:
      if (which < 2) execute_event_put(which == 0 ? "PRESS_SHORT" : "PRESS_LONG");
      break;
    case UK_SWITCH: case UK_SHUTTER_CONTACT: case UK_DANGER:
      if (which < 2) execute_event_put("STATE");
      break;
    case UK_MOTION:
      if (which < 2) execute_event_put("MOTION");
      break;
    case UK_BLIND:
      if (which < 2) {
        execute_event_put("SET_STATE");
        execute_event_put("LEVEL");
      }
      break;
    case UK_KEYMATIC:
      // Any hit can change the uncertain flag, so both names are raised for all three outcomes.
      execute_event_put("STATE_UNCERTAIN");
      execute_event_put("STATE");
      break;
    default:  // dimmer, handle, water detector and kinds above 9
      if (which < 2 || kind == UK_ROTARY || kind == UK_WATER) execute_event_put("STATE");
      break;
  }
}

void apply_outcome(const line_ctx& x, int outcome) {
  univ_channel& c = x.d->chan[x.channel - 1];
  make_wd(x.d, static_cast<uint16_t>(x.channel));
  // The bits are applied in the order short, long, third, and a line may match several. With short
  // and long both set, the events of both are raised and the channel ends with STATE on and level
  // 1000.
  if (outcome & HIT_SHORT) {
    c.flags &= static_cast<uint16_t>(~(UCH_STATE | UCH_UNCERTAIN));
    c.state_level = 0;
    outcome_events(x.d->control, 0);
    execute_event_put_s("RCVS", x.line);
  }
  if (outcome & HIT_LONG) {
    c.flags = static_cast<uint16_t>((c.flags | UCH_STATE) & ~UCH_UNCERTAIN);
    c.state_level = 1000;
    outcome_events(x.d->control, 1);
  }
  if (outcome & HIT_THIRD) {
    // STATE keeps its last value here; only the uncertain flag and level 2000 mark the third
    // outcome.
    c.flags |= UCH_UNCERTAIN;
    c.state_level = 2000;
    outcome_events(x.d->control, 2);
  }
  send_rpc_events(0);
}

void offer_channel(const line_ctx& x) {
  univ_channel& c = x.d->chan[x.channel - 1];
  if (!(c.flags & UCH_ACTIVE)) return;
  // Must come before the tests: the setters and the loader clear UPAT_COMPILED when a text
  // changes, and the tests rely on pattern_state.
  universal_compile_patterns(x.d, x.channel);
  int outcome = 0;
  if (!c.rcv_short.empty() && test_pattern(x, c.rcv_short, c.re_short, UPAT_SHORT, "s", "rcvs")) {
    hit_action(x, &c.cmd_short, "s");
    outcome |= HIT_SHORT;
  }
  if (!c.rcv_long.empty() && test_pattern(x, c.rcv_long, c.re_long, UPAT_LONG, "l", "rcvl")) {
    hit_action(x, &c.cmd_long, "l");
    outcome |= HIT_LONG;
  }
  const uint8_t k = x.d->control;
  if ((k == UK_ROTARY || k == UK_KEYMATIC || k == UK_WATER) && !c.rcv_2.empty() &&
      test_pattern(x, c.rcv_2, c.re_2, UPAT_THIRD, "2", "rcv2")) {
    hit_action(x, &c.cmd3, "3");
    outcome |= HIT_THIRD;
  }
  // With CMD_EXEC the command has already run, and flags, level and events stay as they are.
  if (!outcome || (c.flags & UCH_CMD_EXEC)) return;
  apply_outcome(x, outcome);
}

}  // namespace

int process_universal_received(const char* line, serial_interface* iface, device* dev) {
  universal_device* d = universal_of(dev);
  if (!d || !line || !iface) return 0;
  // A device without an interface name listens on every port.
  if (d->iface_name[0] && !names_port(d->iface_name, iface)) return 0;
  if (d->channels < 1) return 0;
  // Lines are matched and reported up to 1023 characters.
  const std::string cut(line, strnlen(line, UNIV_LINE_MAX));
  // UNIV_CH bounds the index whatever channels says. The cut copy outlives the loop, so line_ctx
  // can hold a bare pointer to it.
  for (int n = 1; n <= d->channels && n <= UNIV_CH; n++) offer_channel({d, n, cut.c_str(), iface});
  return 0;
}
