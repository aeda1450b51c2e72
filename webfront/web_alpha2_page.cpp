// The zone editor's page: the controller's static.xml read, its zones shown
// by room with the buttons that change them; a pressed button's command is
// posted first.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/http_client.h"
#include "core/strutil.h"
#include "core/xml_tree.h"
#include "webfront/web_alpha2.h"
#include "webfront/web_html.h"
#include "webfront/web_output.h"
#include "webfront/web_pages.h"
#include "webfront/web_state.h"
#include "webfront/web_syslog.h"
#include "webfront/web_textblocks.h"

namespace {

constexpr int zones = 12;
constexpr int http_seconds = 60;
constexpr unsigned command_wait_seconds = 5;

struct room {
  int16_t device;
  int16_t area;
};

// The element's text with its entities decoded (the page escapes it once).
std::string child_text(xml_node* node, const char* tag) {
  return decode_xml_entities(xml_get_data(xml_fbt(node, tag)));
}
int16_t child_number(xml_node* node, const char* tag) {
  return static_cast<int16_t>(std::strtol(child_text(node, tag).c_str(), nullptr, 10));
}

// The text after the head of an HTTP answer, none without an empty line.
char* body_of(std::string& answer) {
  for (size_t at = answer.find('\n'); at != std::string::npos; at = answer.find('\n', at + 1)) {
    if (answer.compare(at + 1, 1, "\n") == 0) return answer.data() + at + 2;
    if (answer.compare(at + 1, 2, "\r\n") == 0) return answer.data() + at + 3;
  }
  return nullptr;
}

std::string area_name(xml_node* device, int16_t area) {
  if (area == 0) return std::string();
  for (xml_node* a = xml_fbt(device, "HEATAREA"); a; a = xml_fnt(a, "HEATAREA")) {
    const char* nr = xml_get_attr(a, "nr");
    if (nr && static_cast<int16_t>(std::strtol(nr, nullptr, 10)) == area) return child_text(a, "HEATAREA_NAME");
  }
  return std::string();
}

void zone_tables(xml_node* device) {
  out_printf("<i>ID: <b>%s</b></i><br>", html(child_text(device, "ID")).c_str());
  out_printf("<i>SW: %s</i><br>", html(child_text(device, "VERS_SW_STM")).c_str());
  out_printf("<i>LAN: %s</i><br>\n", html(child_text(device, "VERS_SW_ETH")).c_str());

  int16_t map[zones] = {};
  for (xml_node* hc = xml_fbt(device, "HEATCTRL"); hc; hc = xml_fnt(hc, "HEATCTRL")) {
    const char* nr_text = xml_get_attr(hc, "nr");
    const long nr = nr_text ? std::strtol(nr_text, nullptr, 10) : 0;
    if (nr < 1 || nr > zones || !xml_fbt(hc, "HEATAREA_NR")) continue;
    const int16_t area = child_number(hc, "HEATAREA_NR");
    for (xml_node* io = xml_fbt(device, "IODEVICE"); io; io = xml_fnt(io, "IODEVICE"))
      if (child_number(io, "HEATAREA_NR") == area && xml_fbt(io, "IODEVICE_ID"))
        map[nr - 1] = child_number(io, "IODEVICE_ID");
  }
  int last = 2;
  for (int z = 3; z <= zones; z++)
    if (map[z - 1]) last = z;
  out_text("<input type=\"hidden\" name=\"hc\" value=\"");
  for (int z = 1; z <= last; z++) {
    if (z > 1) out_text("_");
    if (map[z - 1]) out_printf("%hd", map[z - 1]);
  }
  out_text("\" />\n");

  std::vector<room> rooms;
  bool first = true;
  for (xml_node* io = xml_fbt(device, "IODEVICE"); io; io = xml_fnt(io, "IODEVICE")) {
    const int16_t id = child_number(io, "IODEVICE_ID");
    if (id == 0) continue;
    const int16_t type = child_number(io, "IODEVICE_TYPE");
    const int16_t area = child_number(io, "HEATAREA_NR");
    out_text(first ? "<hr><h3>zugewiesene Alpha2-Heizzonen:</h3>\n" : "<br>\n");
    first = false;
    out_text("<table border=\"0\">\n");
    out_printf("<td align=\"right\"><b>%sRBG(%hd)</b> - Raum(<span style='color:red;font-weight:bold'>%hd:%s</span>)"
               "&nbsp;</td>",
               type == 8 ? "v" : "", id, area, html(area_name(device, area)).c_str());
    if (type == 8) {
      if (rooms.size() < zones) rooms.push_back({id, area});
      out_printf("<td><input type=\"submit\" name=\"cmd\" value=\"del vRBG(%hd)\" title=\"Raum(%hd) komplett "
                 "entfernen\" /></td>",
                 id, area);
    }
    out_text("</tr>\n");
    int owned = 0;
    for (int z = 0; z < zones; z++) owned += map[z] == id;
    for (int z = 1; z <= zones; z++) {
      if (map[z - 1] != id) continue;
      out_printf("<tr>\n<td align=\"right\"><b>HZ(%hd)</b>&nbsp;</td>", static_cast<int16_t>(z));
      if (type == 8 && owned >= 2)
        out_printf("<td><input type=\"submit\" name=\"cmd\" value=\"del vRBG(%hd):%hd\" title=\"HZ(%hd) von "
                   "Raum(%hd) entfernen\" /></td>",
                   id, static_cast<int16_t>(z), static_cast<int16_t>(z), area);
      out_text("</tr>\n");
    }
    out_text("</table>\n");
  }

  bool any_free = false;
  for (int z = 1; z <= zones; z++) {
    if (map[z - 1] != 0) continue;
    if (!any_free) {
      any_free = true;
      out_text("<hr><h3>Alpha2-Heizzonen hinzuf&uuml;gen:</h3>\n");
      out_text("<table border=\"0\" cellpadding=\"5\" cellspacing=\"0\">\n<tr>\n");
      out_text("<td></td><td align='center' valign='bottom' bgcolor='#99FF99'>neuer Raum</td><td>&nbsp;&nbsp;</td>");
      for (const room& r : rooms)
        out_printf("<td align='center'><b>vRBG(%d)</b><br>Raum(<span style='color:red;font-weight:bold'>%d</span>)"
                   "</td>",
                   r.device, r.area);
      out_text("\n</tr>\n");
    }
    const int16_t zone = static_cast<int16_t>(z);
    out_printf("<tr><th align=\"right\">HZ(%hd)&nbsp;</th><td align='center' bgcolor='#99FF99'>&nbsp;&nbsp;<input "
               "type=\"submit\" name=\"cmd\" value=\"new vRBG:%hd\" title=\"neuen Raum mit HZ(%hd) anlegen\" "
               "/>&nbsp;&nbsp;</td><td></td>",
               zone, zone, zone);
    for (const room& r : rooms)
      out_printf("<td align='center'><input type=\"submit\" name=\"cmd\" value=\"add vRBG(%d):%hd\" title=\"HZ(%hd) "
                 "zu vRBG(%hd), Raum(%d) hinzuf&uuml;gen\" /></td>",
                 r.device, zone, zone, r.device, r.area);
    out_text("</tr>\n");
  }
  if (any_free) out_text("</table>\n");
}

}  // namespace

void serve_alpha2_editor(const std::string& controller) {
  const web_request& r = web.req;
  const size_t colon = controller.find(':');
  const std::string host = controller.substr(0, colon);
  const uint16_t port =
      colon == std::string::npos ? 80 : static_cast<uint16_t>(std::strtol(controller.c_str() + colon + 1, nullptr, 10));
  const int debug = static_cast<int>(setting_num(P_XMLDEBUG_LOG));
  const int log_flag = debug & 4;
  std::optional<std::string> cmd = get_par("cmd", r.uri->c_str());
  std::optional<std::string> hc = get_par("hc", r.uri->c_str());
  // A command reaches here only from this host's own pages (checked before).
  if (r.full_rights && cmd && hc && cmd->size() > 7) {
    const std::string doc = alpha2_change_document(alpha2_command_text(*cmd, *hc));
    out_flush();
    (void)http_request(host.c_str(), port, "/data/changes.xml", doc.c_str(), log_flag, http_seconds);
    sleep(command_wait_seconds);
  }
  out_text("HTTP/1.1 200 OK\r\nServer: QovD\r\nContent-Type: text/html\r\n\r\n");
  if (!r.full_rights) {
    write_h1(ACCESS_DENIED);
    write_adm_syslog(4, "%s %s: alpha2", r.remote.value_or("").c_str(), ACCESS_DENIED);
    return;
  }
  out_flush();
  std::optional<std::string> answer =
      http_request(host.c_str(), port, "/data/static.xml", nullptr, log_flag, http_seconds);
  print_block_text(64, r.sid);
  out_printf("<input type=\"hidden\" name=\"alpha2\" value=\"%s:%d\" />\n", html(host).c_str(), port);
  out_printf("<h2><input type=\"submit\" value=\"RELOAD\" />&nbsp;&nbsp;Alpha2(%s:%hu)</h2>\n", html(host).c_str(),
             port);
  char* body = answer ? body_of(*answer) : nullptr;
  if (xml_node* tree = body ? create_xml_tree(body, 0, debug & 3) : nullptr) {
    xml_node* devices = xml_fft(tree, "Devices");
    if (xml_node* device = devices ? xml_fbt(devices, "Device") : nullptr) zone_tables(device);
    free_xml_tree(tree);
  }
  print_block_text(65, r.sid);
}
