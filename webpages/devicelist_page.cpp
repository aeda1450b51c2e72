// The device list (page 51, and the answer of the creation and deletion
// forms): the daemon's devices as the controller knows them, from the
// controller's own list of them; a device that only the controller knows
// is created on the spot.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/config.h"
#include "core/log.h"
#include "registry/ccu_calls.h"
#include "registry/descriptions.h"
#include "registry/device.h"
#include "webpages/device_line.h"
#include "webpages/devicelist_records.h"
#include "webpages/page_output.h"
#include "webpages/pages.h"

namespace {

// The refusal while an earlier creation or deletion still waits for the
// controller, with the seconds until it is done.
std::string busy_line() {
  const int seconds = pending_counter > 0 ? pending_counter + 1 : 1;
  return "<font color='red'><b>Fehler: das zuletzt angelegte oder gel&ouml;schte Ger&auml;t wird noch an die CCU "
         "gemeldet - bitte in " +
         std::to_string(seconds) + " Sekunden noch einmal versuchen!</b></font>";
}

std::string result_line(int result) {
  switch (result) {
    case CREATE_PENDING: return busy_line();
    case -5: return "<font color='red'><b>Fehler: Ger&auml;t nicht gefunden!</b></font>";
    case -4: return "<font color='red'><b>Fehler: Ger&auml;tetyp nicht unterst&uuml;tzt!</b></font>";
    case -3: return "<font color='red'><b>Fehler: Seriennummer oder Typ ung&uuml;ltig!</b></font>";
    case -2: return "<font color='red'><b>Fehler: ung&uuml;ltige Seriennummer (nicht numerisch?)!</b></font>";
    case -1: return "<font color='red'><b>Fehler: Ger&auml;t existiert bereits!</b></font>";
    default: return "Aktueller Status:";
  }
}

// The options of the linked devices, in list order, with their backgrounds.
void write_device_options_list(int sock, const linked_records& records) {
  // The first device counts as a new type: the first group (2) has no background.
  int group = 1;
  int last_type = -1;
  for (const device* d = device_list; d; d = d->next) {
    const std::string* r = records.of(d);
    if (!r) continue;
    if (d->type != last_type) group++;
    last_type = d->type;
    page_printf(sock, "<option value='%02d%05d'", d->type, d->serial);
    const char state = r->size() > 11 ? (*r)[11] : ' ';
    if (state == '?')
      page_send(sock, " title='im Posteingang' style='background-color:#FFFF90;");
    else if (d->state_flags & DEV_DELETE_REQUESTED)
      page_send(sock, " title='geloescht' style='background-color:#FF9090;");
    else
      page_printf(sock, " title='konfiguriert' style='%s", group % 2 ? "background-color:#E0E0FF;" : "");
    page_send(sock, "'>" + device_line(d, *r, records.width) + "</option>\n");
  }
}

void finish_device_list(int sock, bool pending, const ccu_devices_reply* reply) {
  if (reply) {
    if (*reply) {
      write_device_options_list(sock, link_ccu_records(**reply, 2));
      print_block(sock, 48);
    } else {
      page_send(sock, "<option disabled>CCU antwortet nicht!</option>\n");
    }
  }
  page_send(sock, "</select><br><br style='font-size:4px'>");
  if (!pending) print_block(sock, 32);
  page_send(sock, "</form></body></html>");
}

}  // namespace

void write_devicelist_txt(const page_call& call, int result) {
  const int sock = call.sock;
  const bool pending = post_create_pending || post_delete_pending;
  write_page_header(sock);
  page_send(sock, "<html><head>");
  // A refused request keeps its page, so that its message can be read.
  if (pending && result != CREATE_PENDING)
    page_printf(sock, "<META HTTP-EQUIV='Refresh' CONTENT='1;URL=%s?sid=<!SID!>&m=51'>", call.html_path.c_str());
  print_block(sock, 30);
  page_send(sock, result_line(result).c_str());
  print_block(sock, 31, call.html_path.c_str());
  if (!canconnecthm) {
    finish_device_list(sock, pending, nullptr);
  } else if (pending) {
    page_send(sock, "<option>processing ...</option>");
    finish_device_list(sock, pending, nullptr);
  } else {
    await_ccu_devices(call, [sock, pending](const ccu_devices_reply& reply) { finish_device_list(sock, pending, &reply); });
  }
}

void answer_device_list(const page_call& call, int) { write_devicelist_txt(call, 0); }
