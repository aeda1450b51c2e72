// The query of an Alpha2 controller, run in a child: static.xml fetched,
// parsed and printed as compact lines (A, P, M, N, S, V, then R and H per
// heat area) into the child's output file.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/children.h"
#include "core/config.h"
#include "core/http_client.h"
#include "core/log.h"
#include "core/numeric.h"
#include "core/strutil.h"
#include "core/xml_tree.h"
#include "gateways/alpha2_controller.h"

namespace {

// A text as one field of a compact line: control characters (and blanks
// where asked) become '_', so that no text can start a line of its own.
std::string field(const char* t, bool no_blanks) {
  // Null becomes an empty text. The unsigned cast below keeps UTF-8 bytes: 0xC3 in a signed char
  // is -61 and would count as a control character.
  std::string out = t ? t : "";
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 32 || (no_blanks && c == ' ')) c = '_';
  return out;
}

// Callers take a null result as a missing element: number and temperature then use their default,
// nonzero gives false.
const char* data_of(xml_node* parent, const char* tag) { return xml_get_data(xml_fbt(parent, tag)); }

// Range checks come before the cast because converting an out-of-range double to int16_t is
// undefined. NaN, the one value unequal to itself, becomes 0; fractions are cut off, so 12.9 gives
// 12.
int16_t clamp16(double v) {
  if (!(v == v)) return 0;
  if (v > 32767) return 32767;
  if (v < -32768) return -32768;
  return static_cast<int16_t>(v);
}

// The default covers a missing element only; a text without a leading number reads as 0.
int16_t number(const char* t, int16_t dflt) { return t ? clamp16(std::strtod(t, nullptr)) : dflt; }

// Hundredths of a degree; the default when the element is missing.
int16_t temperature(const char* t, int16_t dflt) {
  if (!t) return dflt;
  const double v = std::strtod(t, nullptr);
  // Written as a negated comparison so that NaN takes this branch too and ends as 0. Large values
  // are clamped without rounding: 400 degrees would be 40000 and become 32767.
  if (!(std::fabs(v) < 300)) return clamp16(v * 100);
  return clamp16(round_float2int(static_cast<float>(v), 100, 1));
}

bool nonzero(const char* t) { return t && std::strtod(t, nullptr) != 0; }

// The first child of Device with that tag whose HEATAREA_NR is nr.
xml_node* related(xml_node* device, const char* tag, long nr) {
  // HEATCTRL and IODEVICE stand beside HEATAREA under Device, not inside it, so they are matched
  // by number. Entries without HEATAREA_NR are passed over, and of several matches the first one
  // counts.
  for (xml_node* n = xml_fbt(device, tag); n; n = xml_fnt(n, tag)) {
    const char* t = data_of(n, "HEATAREA_NR");
    if (t && std::strtol(t, nullptr, 10) == nr) return n;
  }
  return nullptr;
}

// Adds the line end itself; texts from the document must have gone through field first, or a line
// break in them would split the line.
void line(std::string& out, const std::string& l) { out += l + "\n"; }

// Writes an R line with number and name, then an H line with the values. The H line does not
// repeat the number, so the two must stay together in this order.
void heat_area(std::string& out, xml_node* device, xml_node* area, long nr, bool cooling) {
  // The name as text: its entities decoded once (whoever shows it escapes it).
  std::string name = field(decode_xml_entities(data_of(area, "HEATAREA_NAME")).c_str(), false);
  // The controller's room list separates its entries with commas, so a comma in a name would look
  // like a new room.
  for (char& c : name)
    if (c == ',') c = '_';
  line(out, "R" + std::to_string(static_cast<int16_t>(nr)) + " " + name);
  xml_node* ctrl = related(device, "HEATCTRL", nr);
  xml_node* io = related(device, "IODEVICE", nr);
  // Order and count must follow alpha2_h, since the values are identified by position alone. -1
  // marks a value whose HEATCTRL or IODEVICE is missing, distinct from a reported 0. Missing
  // target limits become 500 and 3000, that is 5 and 30 degrees.
  const int16_t v[H_COUNT] = {
      number(data_of(area, "SENSOR_EXT"), 0),
      number(data_of(area, "HEATAREA_MODE"), 0),
      temperature(data_of(area, "T_TARGET"), 0),
      temperature(data_of(area, "T_ACTUAL"), 0),
      temperature(data_of(area, "T_ACTUAL_EXT"), 0),
      ctrl ? number(data_of(ctrl, "ACTOR_PERCENT"), -1) : int16_t{-1},
      static_cast<int16_t>(ctrl && nonzero(data_of(ctrl, "HEATCTRL_STATE")) ? 1 : 0),
      number(data_of(area, "ISLOCKED"), 0),
      io ? number(data_of(io, "IODEVICE_TYPE"), -1) : int16_t{-1},
      io ? number(data_of(io, "BATTERY"), -1) : int16_t{-1},
      io ? number(data_of(io, "IODEVICE_COMERROR"), -1) : int16_t{-1},
      temperature(data_of(area, "T_TARGET_MIN"), 500),
      temperature(data_of(area, "T_TARGET_MAX"), 3000),
      number(data_of(area, "PRESENCE"), 0),
      number(data_of(area, "PARTY"), 0),
      number(data_of(area, "PARTY_REMAININGTIME"), 0),
      temperature(data_of(area, cooling ? "T_COOL_DAY" : "T_HEAT_DAY"), 0),
      temperature(data_of(area, cooling ? "T_COOL_NIGHT" : "T_HEAT_NIGHT"), 0),
  };
  std::string h = "H";
  for (int i = 0; i < H_COUNT; i++) h += (i ? " " : "") + std::to_string(v[i]);
  line(out, h);
}

}  // namespace

std::string alpha2_compact_lines(const char* address, uint16_t port, std::string answer) {
  size_t body = std::string::npos;
  // Looks for the blank line that ends the HTTP head, with LF or CR LF line ends. In "\r\n\r\n"
  // the first LF is followed by CR LF, so the body starts 3 characters after it; in "\n\n" it
  // starts 2 after.
  for (size_t at = answer.find('\n'); at != std::string::npos; at = answer.find('\n', at + 1)) {
    if (answer.compare(at + 1, 1, "\n") == 0) body = at + 2;
    else if (answer.compare(at + 1, 2, "\r\n") == 0) body = at + 3;
    if (body != std::string::npos) break;
  }
  if (body == std::string::npos) return "";
  std::string doc = answer.substr(body);
  // The two low bits of the debug setting go to the parser; the bit of value 4 goes to the HTTP
  // request in alpha2_query_static_xml.
  xml_node* tree = create_xml_tree(doc.data(), 1, static_cast<int>(par_num(P_XMLDEBUG_LOG) & 3));
  xml_node* devices = xml_fft(tree, "Devices");
  xml_node* device = devices ? xml_fbt(devices, "Device") : nullptr;
  if (!device) {
    free_xml_tree(tree);
    return "";
  }
  std::string out;
  const bool cooling = nonzero(data_of(device, "COOLING"));
  // Address and port are those of the request, not of the document, so that the result can be
  // matched to the record it was asked for.
  line(out, "A" + field(address, true));
  line(out, "P" + std::to_string(port));
  std::string mac;
  xml_node* network = xml_fbt(device, "NETWORK");
  // Keeps hex digits only, at most 12, so separators vanish: "AA:BB:CC" gives "AABBCC". Without a
  // MAC the line is a bare "M".
  for (const char* m = network ? data_of(network, "MAC") : nullptr; m && *m && mac.size() < 12; m++)
    if (std::isxdigit(static_cast<unsigned char>(*m))) mac += *m;
  line(out, "M" + mac);
  line(out, "N" + field(data_of(device, "ID"), true));
  // One bit per state, in the order of alpha2_controller::status. TPS with a running pump gives 4
  // + 16 and the line "S20".
  int status = 0;
  if (nonzero(data_of(device, "ECO_INPUT_STATE"))) status |= 1;
  if (nonzero(data_of(device, "CHANGEOVER"))) status |= 2;
  if (nonzero(data_of(device, "TPS"))) status |= 4;
  if (nonzero(data_of(device, "LIMITER"))) status |= 8;
  xml_node* pump = xml_fbt(device, "PUMP_OUTPUT");
  if (pump && nonzero(data_of(pump, "PUMP_ISACTIVE"))) status |= 16;
  xml_node* relay = xml_fbt(device, "RELAIS");
  if (relay && nonzero(data_of(relay, "RELAIS_ISACTIVE"))) status |= 32;
  line(out, "S" + std::to_string(status));
  xml_node* vacation = xml_fbt(device, "VACATION");
  const int16_t state = vacation ? number(data_of(vacation, "VACATION_STATE"), 0) : int16_t{0};
  const std::string start = vacation ? field(data_of(vacation, "START_DATE"), true) : "";
  const std::string end = vacation ? field(data_of(vacation, "END_DATE"), true) : "";
  // Blanks separate the fields, which is why they were replaced in the dates. Cooling off, state 2
  // and 16 degrees start the line as "V0 2 1600"; without a VACATION element the state is 0 and
  // both dates are empty.
  line(out, "V" + std::to_string(cooling ? 1 : 0) + " " + std::to_string(state) + " " +
                std::to_string(temperature(data_of(device, "T_HEAT_VACATION"), 0)) + " " + start + " " + end);
  for (xml_node* area = xml_fbt(device, "HEATAREA"); area; area = xml_fnt(area, "HEATAREA")) {
    const char* nr = xml_get_attr(area, "nr");
    const long n = nr ? std::strtol(nr, nullptr, 10) : 0;
    // A missing or unreadable nr reads as 0 and is skipped. The range test keeps the later cast to
    // int16_t from changing the number.
    if (n != 0 && n >= -32768 && n <= 32767) heat_area(out, device, area, n, cooling);
  }
  free_xml_tree(tree);
  return out;
}

void alpha2_query_static_xml(const char* address, uint16_t port) {
  std::string why;
  const std::optional<std::string> answer = http_request(
      address, port, "/data/static.xml", nullptr, static_cast<int>(par_num(P_XMLDEBUG_LOG) & 4), 60, &why);
  // On failure the output file gets no lines; the reason goes to the syslog only.
  if (!answer) {
    write_syslog(4, "Alpha2(%s:%hu) query error! %s", address, port, why.c_str());
    return;
  }
  const std::string lines = alpha2_compact_lines(address, port, *answer);
  // Each line ends with a newline, so the search finds one every time and nl + 1 is the next
  // start. The text is passed through "%s" because a room name may contain percent signs.
  for (size_t at = 0; at < lines.size();) {
    const size_t nl = lines.find('\n', at);
    write_valuefile("%s", lines.substr(at, nl - at).c_str());
    at = nl + 1;
  }
}

void alpha2_get_xmlvalues(const char* address, uint16_t port) {
  if (!address || !*address) return;
  if (par_num(P_LOGLEVEL) >= 1) ddprintf("alpha2_get_xmlvalues(%s:%hu)\n", address, port);
  alpha2_query_static_xml(address, port);
}
