// Listing items of the RPS transmitters, the contact and the 4BS sensors
// (types 33 to 35).
#include "enocean/enocean_list.h"

namespace {

// The profile TYPE of the temperature sensor's stored eep (index + 1).
unsigned temp_profile(unsigned eep) {
  // Stored values are decimal and the listing prints the result in hexadecimal. 1 to 11 map to
  // themselves, 12 to 23 move up by 4 and so print as 10 to 1B, 24 alone prints as 20, and from 25
  // on the sum starts at 48, printed as 30.
  if (eep <= 11) return eep;
  if (eep <= 23) return eep + 4;
  if (eep == 24) return 0x20;
  return eep + 23;
}

// The tracker's and the panel's commands.
void command_tail(eno_list& out, uint32_t flags, const std::string& cmd_true, const std::string& cmd_false) {
  // Writes the LRN mark as well as both commands, so a caller must not print LRN itself. The mark
  // has to come first because each command starts a new line.
  out.flag(flags, 0, " LRN");
  out.command("\n\t\t\tCMD-true-", flags, 6, cmd_true);
  out.command("\n\t\t\tCMD-false-", flags, 6, cmd_false);
}

void list_rps(eno_rps_device* d, eno_list& out) {
  out.head(d, "code", d->code);
  // A negative rocker selects the short form with INV; otherwise the long-press time, the channel
  // count and ELP (bit 8) are shown. The time is kept in tenths of a second, so 25 prints as 2.5s.
  if (d->rocker < 0) {
    out.flag(d->flags, 3, " INV");
  } else {
    out.add(" %s(%.1fs) ch(%d)%s", "LONGPRESS_TIME", d->longpresstime / 10.0, d->channels,
            (d->flags >> 8) & 1 ? " ELP" : "");
    if (d->channels == 1) out.add(" DB0(%02X)", static_cast<unsigned>(static_cast<int>(d->db0)));
  }
  out.flag(d->flags, 0, " LRN");
  // Channels count from 1 while the command arrays count from 0. The second bound keeps the index
  // below ENO_KEYS even if the device claims more channels.
  for (int c = 1; c <= d->channels && c <= ENO_KEYS; c++) {
    const std::string& t = d->cmd_exec_true[c - 1];
    const std::string& f = d->cmd_exec_false[c - 1];
    // Skipping here, before the heading is written, keeps a channel without commands from leaving
    // a bare heading line.
    if (t.empty() && f.empty()) continue;
    out.add("\n\tQOV%02d%05d:%d", d->type, d->serial, c);
    out.command("\tCMD-true-", d->flags, 6, t);
    // Without a true command the false one follows the channel heading on the same line; otherwise
    // it gets an indented line of its own.
    out.command(t.empty() ? "\tCMD-false-" : "\n\t\t\tCMD-false-", d->flags, 6, f);
  }
}

}  // namespace

void eno_list_keys(enocean_device* e, eno_list& out) {
  if (e->kind == ENO_33) {
    list_rps(static_cast<eno_rps_device*>(e), out);
  } else if (auto* d = eno_as<eno_contact_device>(e, ENO_34)) {
    out.head(d, "code", d->code);
    out.flag(d->flags, 1, " CHECK");
    out.flag(d->flags, 0, " LRN");
  }
}

// The casts are unchecked and rely on kind alone, so each case must name the class that belongs to
// it. A kind without a case adds nothing to the listing.
void eno_list_sensors(enocean_device* e, eno_list& out) {
  switch (e->kind) {
    case ENO_35_0: {
      auto* d = static_cast<eno_tracker_device*>(e);
      out.head(d, "code", d->code);
      out.add(" away(%ds) %s(%.1fs) %s", d->away, "LONGPRESS_TIME", d->longpresstime / 10.0,
              (d->flags >> 8) & 1 ? " ELP" : "");
      command_tail(out, d->flags, d->cmd_exec_true, d->cmd_exec_false);
      break;
    }
    case ENO_35_1: {
      auto* d = static_cast<eno_temp_device*>(e);
      out.head(d, "code", d->code);
      if (d->eep) out.add(" eep:4BS-02-%02X", temp_profile(d->eep));
      if (d->stat) out.add(" STAT");
      out.flag(d->flags, 1, " CHECK");
      out.flag(d->flags, 0, " LRN");
      break;
    }
    case ENO_35_2: {
      auto* d = static_cast<eno_temphum_device*>(e);
      out.head(d, "code", d->code);
      if (d->eep) out.add(" eep:4BS-04-%02X", d->eep + 1u);
      if (d->stat) out.add(" STAT");
      out.flag(d->flags, 1, " CHECK");
      out.flag(d->flags, 0, " LRN");
      break;
    }
    case ENO_35_3: {
      auto* d = static_cast<eno_occupancy_device*>(e);
      out.head(d, "code", d->code);
      if (d->eep) {
        // Stored 1 to 3 print as 08-01 to 08-03, 4 prints as 08-01 again, and from 5 on the count
        // restarts under 07, so 6 gives 07-02.
        const unsigned func = d->eep <= 4 ? 8 : 7;
        const unsigned type = d->eep <= 3 ? d->eep : d->eep == 4 ? 1 : d->eep - 4u;
        out.add(" eep:4BS-%02X-%02X", func, type);
      }
      if (d->stat) out.add(" STAT");
      out.flag(d->flags, 1, " CHECK");
      if (d->timer_set) out.add(" %s(%d)", "TIMER_SET", d->timer_set);
      out.flag(d->flags, 0, " LRN");
      break;
    }
    case ENO_35_4: {
      auto* d = static_cast<eno_light_device*>(e);
      out.head(d, "code", d->code);
      // Unlike most kinds here, a stored 0 is printed too: it gives 06-01 with the suffix -FAH60,
      // which tells it apart from a stored 1.
      out.add(" eep:4BS-06-%02X%s", d->eep ? d->eep : 1u, d->eep ? "" : "-FAH60");
      out.flag(d->flags, 1, " CHECK");
      if (d->hist_size > 1) out.add(" H(%u)", d->hist_size);
      out.flag(d->flags, 0, " LRN");
      break;
    }
    case ENO_35_5: {
      auto* d = static_cast<eno_weather_device*>(e);
      out.head(d, "code", d->code);
      if (d->stat) out.add(" STAT");
      out.flag(d->flags, 1, " CHECK");
      out.flag(d->flags, 0, " LRN");
      break;
    }
    case ENO_35_6: {
      auto* d = static_cast<eno_panel_device*>(e);
      out.head(d, "code", d->code);
      if (d->eep) out.add(" eep:4BS-10-%02X", d->eep);
      if (d->stat) out.add(" STAT");
      out.flag(d->flags, 1, " CHECK");
      // The step is kept in hundredths, so 50 prints as 0.50.
      out.add(" STEP(%.2f)", d->setpoint_step / 100.0);
      command_tail(out, d->flags, d->cmd_exec_true, d->cmd_exec_false);
      break;
    }
    case ENO_35_7: {
      auto* d = static_cast<eno_multi_device*>(e);
      out.head(d, "code", d->code);
      if (d->eep) {
        out.add(" eep:4BS-14-%02X", d->eep + 1u);
        // The stored value is one below the printed type, so these two are 14-09 and 14-0A. For
        // them bit 11 picks RHS or SC, and MOTION appears while bit 12 is clear.
        if (d->eep == 8 || d->eep == 9) {
          out.add(" %s", (d->flags >> 11) & 1 ? "RHS" : "SC");
          if (!((d->flags >> 12) & 1)) out.add(" MOTION");
        }
      }
      out.flag(d->flags, 1, " CHECK");
      out.flag(d->flags, 0, " LRN");
      out.command("\n\t\t\tCMD-", d->flags, 10, d->cmd_exec);
      break;
    }
    case ENO_35_8: {
      auto* d = static_cast<eno_dimkey_device*>(e);
      out.head(d, "code", d->code);
      out.flag(d->flags, 0, " LRN");
      out.command("\n\t\t\tCMD-", d->flags, 6, d->cmd_exec);
      break;
    }
    case ENO_35_9: {
      auto* d = static_cast<eno_meter_device*>(e);
      out.head(d, "code", d->code);
      out.add(" eep:4BS-12-%02X", d->eep);
      out.flag(d->flags, 1, " CHECK");
      out.flag(d->flags, 0, " LRN");
      break;
    }
    case ENO_35_10: {
      auto* d = static_cast<eno_gas_device*>(e);
      out.head(d, "code", d->code);
      if (d->eep) out.add(" eep:4BS-09-%02X", d->eep);
      out.flag(d->flags, 1, " CHECK");
      // A filter of -1 stands for none and is not shown. The two values tested are the ones
      // printed as 09-05 and 09-0C.
      if ((d->eep == 5 || d->eep == 12) && d->valuefilter != -1) out.add(" VOC:%hhd", d->valuefilter);
      out.flag(d->flags, 0, " LRN");
      break;
    }
    default: break;
  }
}
