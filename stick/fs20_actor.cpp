// Emulated FS20 actors: every FS20 command for one of an actor's codes
// reaches it, whether the stick received it, a linked sender passed it on,
// or the daemon sent it itself.
#include <cctype>
#include <string>

#include "core/config.h"
#include "core/log.h"
#include "registry/events.h"
#include "stick/fs20_index.h"
#include "stick/fs20_records.h"
#include "stick/stick.h"

// Delivers an FS20 command to the emulated actors that answer to its code. process_fs20_aktor
// parses the command text and walks the devices of that code, reaching actors directly and others
// through the sender they are linked to; both ways end here, where the switch or dimmer code takes
// over. The shared `wd` is put back afterwards, so a caller in the middle of its own events finds
// it unchanged.
void emulate_fs20_aktor(device* actor, const fs20_line& l) {
  if (!actor) return;
  const wd_rec saved = wd;
  if (qov_fs20_switch* s = as_fs20_switch(actor))
    fs20_switch_command(s, l);
  else if (qov_fs20_dimmer* d = as_fs20_dimmer(actor))
    fs20_dimmer_command(d, l);
  wd = saved;
}

void process_fs20_aktor_dev(device* actor, const fs20_line& line, const char* text) {
  if (par_num(P_LOGLEVEL) > 1) ddprintf("process_fs20_aktor_dev(%p,%s)\n", static_cast<void*>(actor), text ? text : "");
  if (actor) emulate_fs20_aktor(actor, line);
}

void process_fs20_aktor(serial_interface* iface, const char* command) {
  if (!command) return;
  std::string line = command;
  // Works on an upper-case copy; toupper needs the unsigned cast for bytes above 127.
  for (char& ch : line) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // Text that does not parse as an FS20 line is dropped silently.
  const std::optional<fs20_line> l = parse_fs20_line(line.c_str(), line.size());
  if (!l) return;
  // Carries the state the captureless callback cannot hold; its pointers refer to locals that live
  // until the walk ends.
  struct sent {
    serial_interface* iface;
    const fs20_line* telegram;
    const char* text;
  } walk{iface, &*l, line.c_str()};
  fs20_for_code(l->code, [](device* dev, void* context) {
    const auto* w = static_cast<const sent*>(context);
    if (!fs20_port_fits(dev, w->iface) || !fs20_code_matches(dev, w->telegram->code)) return;
    if (is_fs20_actor(dev->type)) {
      process_fs20_aktor_dev(dev, *w->telegram, w->text);
    } else if (qov_fs20_sender* s = as_fs20_sender(dev)) {
      // An empty or zero link text means the sender has no actor.
      if (std::strtol(s->linktoaktor, nullptr, 10) > 0)
        if (device* actor = fs20_linked_actor(s)) process_fs20_aktor_dev(actor, *w->telegram, w->text);
    }
  }, &walk);
}
