// The status page's address list: the senders heard recently, newest first,
// those the filter admits.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/config.h"
#include "core/strutil.h"
#include "registry/address_list.h"
#include "webpages/page_output.h"
#include "webpages/status_page.h"

namespace {

int hex_digit(char c) { return ishex(static_cast<unsigned char>(c)) ? hex2nibble(static_cast<unsigned char>(c)) : -1; }

// The length must be exactly n, so callers may index all n digits afterwards.
bool all_hex(const char* s, size_t n) {
  if (std::strlen(s) != n) return false;
  for (size_t i = 0; i < n; i++)
    if (hex_digit(s[i]) < 0) return false;
  return true;
}

// An FS20 address in the FS20 notation: each hex digit as two digits 1 to 4.
std::string fs20_notation(const char* a) {
  std::string out;
  for (int i = 0; i < 6; i++) {
    // Needs six hex digits, which kind_text checks first. Digit A is 10: 10 / 4 = 2 and 10 % 4 = 2
    // give "33". The address "1A2B3C" becomes "1233 1334 1441".
    const int d = hex_digit(a[i]);
    out += static_cast<char>('1' + d / 4);
    out += static_cast<char>('1' + d % 4);
    if (i == 1 || i == 3) out += ' ';
  }
  return out;
}

// The sender's label for the device column, some with tabs of their own as padding. An address
// that does not have the expected form gives the bare name without its details.
std::string kind_text(const rcv_address& a) {
  char buf[64];
  switch (a.kind) {
    case RCV_FS20:
      return all_hex(a.address, 6) ? "FS20 " + fs20_notation(a.address) : "FS20";
    case RCV_WEATHER:
      if (a.sub_kind == 0) return "WEATHER-KS\t\t";
      // Both formats take one number, so one argument serves either; it is -1 when the first
      // character is no hex digit.
      std::snprintf(buf, sizeof buf, a.sub_kind == 1 ? "WEATHER-T/H(%d)" : "WEATHER(%d)", hex_digit(a.address[0]));
      return buf;
    case RCV_EM: {
      std::string out = "EM1000";
      if (std::strlen(a.address) == 4) {
        static const char* const forms[] = {nullptr, "-WZ(%d)\t", "-EM/HSM(%d)", "-GZ(%d)\t"};
        // forms[0] is null and must not reach snprintf; a sub-kind outside 1 to 3 leaves "EM1000"
        // as it is.
        if (a.sub_kind >= 1 && a.sub_kind <= 3) {
          std::snprintf(buf, sizeof buf, forms[a.sub_kind], hex_digit(a.address[3]));
          out += buf;
        }
      }
      return out;
    }
    case RCV_FHT:
      if (all_hex(a.address, 4)) {
        // Each pair of hex digits is shown as a decimal number: "1A2B" gives 1 * 16 + 10 = 26 and
        // 2 * 16 + 11 = 43, so "FHT80b(026,043)".
        std::snprintf(buf, sizeof buf, "FHT80b(%03d,%03d)", hex_digit(a.address[0]) * 16 + hex_digit(a.address[1]),
                      hex_digit(a.address[2]) * 16 + hex_digit(a.address[3]));
        return buf;
      }
      return "FHT80b";
    case RCV_HMS: {
      static const char* const names[16] = {"TF", "T", "W/WD", "RM", "TFK", "TFK", "MG", nullptr,
                                            "CO", nullptr, nullptr, nullptr, nullptr, nullptr, "FIT", nullptr};
      // Both a sub-kind of 16 or more and a gap in the table end as null, which leaves just
      // "HMS100-".
      const char* n = a.sub_kind < 16 ? names[a.sub_kind] : nullptr;
      return std::string("HMS100-") + (n ? n : "");
    }
    case RCV_S_LINE: return "ESA1000/ESA2000";
    case RCV_ASKSIN: return "BidCos/AskSin";
    case RCV_T_LINE: return "WEATHER-TX";
    case RCV_ENOCEAN: {
      static const char* const classes[] = {nullptr, "-RPS", "-1BS", "-4BS", "-VLD", "-MSC", "-UTE", "-DEUTA", "-SIG"};
      // The top bit is a separate flag that entry_line shows as "L"; without the mask 0x83 would
      // miss its class 3, "-4BS".
      const int c = a.sub_kind & 0x7F;
      if (c >= 1 && c <= 8) return std::string("EnOcean") + classes[c];
      std::snprintf(buf, sizeof buf, "EnOcean-(%d)", c);
      return buf;
    }
    case RCV_WMBUS: {
      static const char* const media[] = {nullptr, "-Oil\t", "-Electricity", "-Gas\t", "-Heat\t", "-Steam\t",
                                          "-Hot_Water", "-Water\t"};
      if (a.sub_kind >= 1 && a.sub_kind <= 7) return std::string("wM-Bus") + media[a.sub_kind];
      // These two share the label of sub-kind 4.
      if (a.sub_kind == 12 || a.sub_kind == 13) return "wM-Bus-Heat\t";
      return "wM-Bus";
    }
    default:
      std::snprintf(buf, sizeof buf, "?%d?", a.kind);
      return buf;
  }
}

std::string entry_line(const rcv_address& a) {
  std::string out;
  const char* colour = a.kind == RCV_ENOCEAN ? "#0030E0" : a.kind == RCV_WMBUS ? "green" : nullptr;
  if (colour) out += std::string("<span style='color:") + colour + "'>";
  const time_t seen = a.last_seen;
  tm lt{};
  localtime_r(&seen, &lt);
  char buf[64];
  // "X" marks a sender with consumers, "?" one without.
  std::snprintf(buf, sizeof buf, "      %02d:%02d:%02d  [%s%s]\t", lt.tm_hour, lt.tm_min, lt.tm_sec,
                a.consumers ? "X" : "?", a.kind == RCV_ENOCEAN && (a.sub_kind & 0x80) ? "L" : "");
  out += buf;
  // strnlen stops at the array's end, so a name that fills the whole field without a NUL is still
  // read within bounds.
  out += html_escape(std::string(a.iface_name, strnlen(a.iface_name, sizeof a.iface_name))) + "\t";
  out += kind_text(a);
  const std::string address(a.address, strnlen(a.address, sizeof a.address));
  // The length test uses the address before escaping, since escaping lengthens the markup but not
  // what the page shows.
  out += "\t'" + html_escape(address) + "'" + (address.size() < 5 ? "\t" : "");
  if (par_num(P_INTERNAL)) {
    out += "\t[";
    // Shows the differences between neighbouring counters, one fewer than there are counters: 9,
    // 7, 4 gives 2,3. The casts to int let a rising pair show as negative instead of wrapping.
    for (int i = 0; i < RCV_COUNTERS - 1; i++) {
      if (i) out += ",";
      out += std::to_string(static_cast<int>(a.counters[i]) - static_cast<int>(a.counters[i + 1]));
    }
    out += "]";
  }
  if (a.info) out += "\t(" + html_escape(*a.info) + ")";
  if (colour) out += "</span>";
  return out + "\n";
}

}  // namespace

void write_status_addresses(int sock, uint16_t filter) {
  const time_t now = time(nullptr);
  tm lt{};
  localtime_r(&now, &lt);
  char head[128];
  // Only the low byte of the filter is printed, as a signed number: 255 appears as -1.
  std::snprintf(head, sizeof head, "\n  gefundene Adressen f(%hhd) (aktuelle zuerst %02d:%02d:%02d):\n\n",
                static_cast<signed char>(filter), lt.tm_hour, lt.tm_min, lt.tm_sec);
  std::string out = head;
  if (dev_addr_list) out += "      <b>Letzte    Status\tDevice\tGer&auml;t\t\t\t'CODE'</b>\n";
  for (const rcv_address* a = dev_addr_list; a; a = a->next) {
    // Filter bit 1 admits senders without consumers, bit 2 those with them; 3 shows both and 0
    // leaves only the headings. Nothing is sorted here, the order is that of the list.
    const uint16_t bit = a->consumers ? 2 : 1;
    if (filter & bit) out += entry_line(*a);
  }
  page_send(sock, out);
}
