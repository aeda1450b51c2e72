// Listing items of the actuators with own sender IDs (type 36) and the VLD
// devices (type 37).
#include <ctime>

#include "enocean/enocean_list.h"

namespace {

// The telegram kind of bits 0-2 of flags, per kind of 36.0 to 36.2.
const char* command_kind(enocean_kind k, uint32_t style) {
  // The rows stand in the order 36.0, 36.1, 36.2. An empty entry adds no text to the listing.
  static const char* const names[3][8] = {
      {" RPS", " RPS-2", " 1BS", " 4BS-38-08", " 4BS-ELTAKO", " 4BS-38-09", "", ""},
      {" 4BS-38-08", " 4BS-ELTAKO", " 4BS-38-09", "", "", "", "", ""},
      {" RPS", " 4BS-38-08", " 4BS-38-08-POS", " 4BS-ELTAKO", "", "", "", ""}};
  // The caller passes all of flags; the mask keeps the column within 0 to 7. The row has no such
  // guard, so k must be one of 36.0 to 36.2.
  return names[k - ENO_36_0][style & 7];
}

// A partner's age: seconds up to a minute, whole hours past 3659 s, else minutes.
void age(eno_list& out, int32_t lastts) {
  // A timestamp ahead of the clock gives a negative age, which falls into the seconds branch
  // below. At the borders 60 shows as 60s, 61 as 1m, 3659 as 60m and 3660 as 1h.
  const long s = static_cast<long>(time(nullptr)) - lastts;
  if (s <= 60)
    out.add(":%ld%c", s, 's');
  else if (s > 3659)
    out.add(":%ld%c", s / 3600, 'h');
  else
    out.add(":%ld%c", s / 60, 'm');
}

void list_actuator(eno_actuator_device* d, eno_list& out) {
  out.flag(d->flags, 3, " LOCK");
  out.flag(d->flags, 17, " CHECK");
  out.add("%s", command_kind(d->kind, d->flags));
  if (d->kind == ENO_36_2) out.add(" %s", (d->flags >> 16) & 1 ? "INVERT" : "");
  // The second bound keeps k inside the per-channel arrays, whatever channel count the record
  // holds.
  for (int c = 1; c <= d->channels && c <= ENO_ACT_CHANNELS; c++) {
    const int k = c - 1;
    out.flag(d->inhibit, k, " INHIBIT");
    // Channel 1 has its inversion mark in bit 24, channel 2 in bit 25, and so on. Other kinds do
    // not get the mark, since bits there are not read this way.
    const bool inverted = d->kind == ENO_36_0 && ((d->flags >> (c + 23)) & 1);
    // The T: mark sits in bit 8 for channel 1. Channel 2 with offset 12 and bits 9 and 25 set
    // gives " !id2(T:12"; the bracket stays open for the partner's items and closes at the end of
    // the loop body.
    out.add(" %sid%d(%s%d", inverted ? "!" : "", c, (d->flags >> (c + 7)) & 1 ? "T:" : "", d->id[k]);
    out.flag(d->ack, k, ":?");
    // A zero code means the channel has no partner, so profile and age are skipped as well.
    if (d->code[k]) {
      out.add(":%08X", esp_id_number(d->code[k]));
      // With func 0, eeptype is no profile number but picks a letter: 1 to 4 give RPS-A to RPS-D,
      // 5 to 8 the same letters with an exclamation mark, so 6 becomes :!RPS-B. Other combinations
      // show no profile.
      if (d->func[k] && d->eeptype[k])
        out.add(":4BS-%02X-%02X", d->func[k], d->eeptype[k]);
      else if (d->func[k] == 0 && d->eeptype[k] >= 1 && d->eeptype[k] <= 4)
        out.add(":RPS-%c", 'A' + d->eeptype[k] - 1);
      else if (d->func[k] == 0 && d->eeptype[k] >= 5 && d->eeptype[k] <= 8)
        out.add(":!RPS-%c", 'A' + d->eeptype[k] - 5);
      // Zero stands for no timestamp; without the test it would show as an age counted from the
      // epoch.
      if (d->lastts[k]) age(out, d->lastts[k]);
    }
    out.add(")");
  }
}

void list_valve(eno_valve_device* d, eno_list& out) {
  out.flag(d->flags, 2, " SELF");
  out.flag(d->flags, 3, " LOCK");
  out.flag(d->flags, 17, " CHECK");
  out.flag(d->flags, 4, " SUMMER");
  // h is kept in tenths, so 215 shows as 21.5; zero is left out.
  if (d->h) out.add(" h(%.1f)", d->h / 10.0);
  out.add(" mode(%d) id(%d) code(%s%08X) 4BS-%02X-%02X", d->flags & 3, d->id, (d->flags >> 8) & 1 ? "L:" : "",
          esp_id_number(d->code), d->eepfunc, d->eeptype);
  // The controller values appear only with bit 9 set and mode 0, the low two bits of flags. The
  // format string is already HTML, which is why its arrow is written as an entity.
  if ((d->flags >> 9) & 1 && (d->flags & 3) == 0)
    out.add(" <b>pi</b>(xp:%.2f tn:%ds tz:%ds -&gt; i:%.2f)", static_cast<double>(d->xp), d->tn, d->tz,
            static_cast<double>(d->i));
  // Bits 5 and 6 decide whether link 1 and link 2 are listed, each on its own line as channel 1 or
  // 2 of the device. A link whose type or address is not yet filled shows empty text there.
  if ((d->flags >> 5) & 1)
    out.add("\n\tQOV%02d%05d:1\tCCU(%s,'%s')", d->type, d->serial, eno_html(d->link1_type.value_or("")).c_str(),
            eno_html(d->hmaddress.value_or("")).c_str());
  if ((d->flags >> 6) & 1)
    out.add("\n\tQOV%02d%05d:2\tCCU(%s,'%s')", d->type, d->serial, eno_html(d->link2_type.value_or("")).c_str(),
            eno_html(d->hmaddress1.value_or("")).c_str());
}

const char* switch_type(uint16_t t) {
  static const char* const names[] = {"Schalter", "Schalter+Messfunktion", "Funktionsstecker", "Smartplug"};
  // An unknown type gives null, and the caller then leaves out the bracketed name.
  return t < 4 ? names[t] : nullptr;
}

// The I/O channels of the VLD actuators: the channel number where none is set.
template <class T>
void io_channels(const T* d, eno_list& out, int limit) {
  // With two channels and iomap 0 and 7 the result is " ID(1,7)". The caller passes as limit the
  // channel maximum of the device's kind, which bounds the iomap index.
  out.add(" ID(");
  for (int c = 1; c <= d->channels && c <= limit; c++)
    out.add("%s%u", c > 1 ? "," : "", d->iomap[c - 1] ? d->iomap[c - 1] : static_cast<unsigned>(c));
  out.add(")");
}

}  // namespace

// id_base is a member of each record type rather than of the common base, so a first switch
// fetches it for the shared heading and a second one adds the items of the kind.
void eno_list_actuators(enocean_device* e, eno_list& out) {
  uint32_t id_base = 0;
  switch (e->kind) {
    case ENO_36_0:
    case ENO_36_1:
    case ENO_36_2: id_base = static_cast<eno_actuator_device*>(e)->id_base; break;
    case ENO_36_3: id_base = static_cast<eno_intesis_device*>(e)->id_base; break;
    case ENO_36_4: id_base = static_cast<eno_valve_device*>(e)->id_base; break;
    case ENO_36_5: id_base = static_cast<eno_sender_device*>(e)->id_base; break;
    // Leaving here also protects the second switch, whose default branch casts to
    // eno_actuator_device and may be reached by 36.0 to 36.2 alone.
    default: return;
  }
  out.head(e, "baseid", id_base);
  switch (e->kind) {
    case ENO_36_4: list_valve(static_cast<eno_valve_device*>(e), out); break;
    case ENO_36_5: {
      auto* d = static_cast<eno_sender_device*>(e);
      out.flag(d->flags, 3, " LOCK");
      // The cast prints the id as a signed number from -128 to 127.
      out.add(" id(%s%hhd)", d->flags & 1 ? "T:" : "", static_cast<int8_t>(d->id));
      break;
    }
    case ENO_36_3: {
      auto* d = static_cast<eno_intesis_device*>(e);
      out.flag(d->flags, 3, " LOCK");
      out.flag(d->flags, 17, " CHECK");
      out.add(" id(%s%d)", (d->flags >> 11) & 1 ? "T:" : "", d->id);
      // Bits 8, 9 and 10 of flags set the L: mark for the first, second and third code
      // independently.
      out.add(" code(%s%08X:%s%08X:%s%08X", (d->flags >> 8) & 1 ? "L:" : "", esp_id_number(d->code[0]),
              (d->flags >> 9) & 1 ? "L:" : "", esp_id_number(d->code[1]), (d->flags >> 10) & 1 ? "L:" : "",
              esp_id_number(d->code[2]));
      out.add(")");
      break;
    }
    default: list_actuator(static_cast<eno_actuator_device*>(e), out); break;
  }
}

void eno_list_vld(enocean_device* e, eno_list& out) {
  switch (e->kind) {
    case ENO_37_0: {
      auto* d = static_cast<eno_vld_switch_device*>(e);
      out.head(d, "code", d->code);
      // The stored id counts from 0, so it is shown one higher; 30 is the value for all channels.
      if (d->id == 30)
        out.add(" id(all)");
      else
        out.add(" id(%d)", d->id + 1);
      if (const char* t = switch_type(d->devtype)) out.add(" (%s)", t);
      // Type 0, the plain switch, has no energy unit to show; for the others bit 15 selects KWh
      // over Wh.
      if (d->devtype) out.add(" %s", (d->flags >> 15) & 1 ? "KWh" : "Wh");
      out.flag(d->flags, 3, " BIDI");
      out.flag(d->flags, 1, " CHECK");
      out.flag(d->flags, 0, " LRN");
      if (!d->cmd_exec.empty()) out.add("\n\t\t\tCMD(%s)", eno_html(d->cmd_exec).c_str());
      break;
    }
    case ENO_37_1: {
      auto* d = static_cast<eno_handle_device*>(e);
      out.head(d, "code", d->code);
      out.flag(d->flags, 1, " CHECK");
      // This age stays in seconds however large it grows, unlike the partner ages of the
      // actuators.
      if (d->lastts) out.add(" last:%lds", static_cast<long>(time(nullptr)) - d->lastts);
      out.flag(d->flags, 3, " wait_for_transmit");
      out.flag(d->flags, 0, " LRN");
      break;
    }
    case ENO_37_2:
    case ENO_37_3: {
      auto* d = static_cast<eno_vld_actuator_device*>(e);
      out.head(d, "code", d->code);
      io_channels(d, out, ENO_ACT_CHANNELS);
      out.flag(d->flags, 3, " BIDI");
      out.flag(d->flags, 1, " CHECK");
      out.flag(d->flags, 0, " LRN");
      break;
    }
    case ENO_37_4: {
      auto* d = static_cast<eno_vld_blind_device*>(e);
      out.head(d, "code", d->code);
      io_channels(d, out, ENO_BLIND_CHANNELS);
      out.flag(d->flags, 3, " BIDI");
      out.flag(d->flags, 1, " CHECK");
      out.flag(d->flags, 0, " LRN");
      break;
    }
    case ENO_37_5: {
      auto* d = static_cast<eno_multisensor_device*>(e);
      out.head(d, "code", d->code);
      out.add(" EEP(D2-14-%02X)", d->eep);
      out.flag(d->flags, 1, " CHECK");
      out.flag(d->flags, 0, " LRN");
      break;
    }
    case ENO_37_6: {
      auto* d = static_cast<eno_d203_device*>(e);
      out.head(d, "code", d->code);
      out.add(" EEP(D2-03-%02X)", d->eep);
      out.flag(d->flags, 0, " LRN");
      // Bit 6 puts an X between the lead and the arrow; without a command the whole item, line
      // break included, is left out.
      out.command("\n\t\t\tCMD-", d->flags, 6, d->cmd_exec);
      break;
    }
    case ENO_37_7: {
      auto* d = static_cast<eno_smartack_device*>(e);
      out.head(d, "code", d->code);
      // A zero postmaster means none is known, so the item is dropped.
      if (d->postmaster) out.add(" postmaster('%08X')", esp_id_number(d->postmaster));
      out.add(" %s", (d->flags >> 7) & 1 ? "SEND_CMD" : "");
      out.flag(d->flags, 1, " CHECK");
      out.flag(d->flags, 0, " LRN");
      break;
    }
    default: break;
  }
}
