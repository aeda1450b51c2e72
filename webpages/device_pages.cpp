// The plain device list (page 52) and the editor of a device's HomeMatic
// type (page 53).
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/config.h"
#include "core/strutil.h"
#include "core/thfile.h"
#include "registry/ccu_calls.h"
#include "registry/descriptions.h"
#include "registry/device.h"
#include "registry/device_upkeep.h"
#include "webpages/device_line.h"
#include "webpages/devicelist_records.h"
#include "webpages/page_output.h"
#include "webpages/pages.h"

namespace {

// The value of the editor's empty choice (no HomeMatic type).
constexpr int EMPTY_BASE_CHOICE = 9999;

// "dev": type and number as seven digits; none when it is not that.
device* device_of(const std::optional<std::string>& dev) {
  // "2800012" gives type 28 and number 12. The length and digit checks come first because atoi()
  // would turn other text into a number without complaint.
  if (!dev || dev->size() != 7) return nullptr;
  for (char c : *dev)
    if (c < '0' || c > '9') return nullptr;
  return internal_find_device(std::atoi(dev->substr(0, 2).c_str()), std::atoi(dev->substr(2).c_str()));
}

// selected is the row to mark, current the row the device has now; either is -1 for none. The
// empty choice is offered only with P_INTERNAL set or when the device has no row.
void write_base_rows(int sock, int selected, int current) {
  const bool internal = par_num(P_INTERNAL) != 0;
  print_block(sock, 42);
  page_send(sock, "<br><select name='dbase' size='1' onChange='showimage()'>");
  if (internal || current < 0)
    page_printf(sock, "<option %s value='%d'></option>\n", current < 0 && selected < 0 ? "selected" : "",
                EMPTY_BASE_CHOICE);
  for (size_t i = 0; i < basedevice.size(); i++)
    page_printf(sock, "<option %s value='%d'>%s</option>\n", static_cast<int>(i) == selected ? "selected" : "",
                BASE_ROW_REFERENCE + static_cast<int>(i), html_escape(basedevice[i].label).c_str());
  page_send(sock, "</select></td>\n");
}

}  // namespace

// Sends the header and panel at once, while the lines and the closing block 29 follow in the
// callback when the controller's answer is there.
void dump_device_txt(const page_call& call) {
  const int sock = call.sock;
  write_page_header(sock);
  // The panel leads back to the list; each line leads to the device's editor.
  const std::string path = call.html_path;
  const std::string panel = "<p><a href='" + path + "?sid=<!SID!>&m=51'>Ger&auml;teliste</a> &nbsp; <a href='" + path +
                            "?sid=<!SID!>&m=14'>Neues Ger&auml;t</a></p>";
  print_block(sock, 8, "", panel.c_str());
  // The socket and path are captured by value, so the callback does not depend on this function's
  // locals.
  await_ccu_devices(call, [sock, path](const ccu_devices_reply& reply) {
    if (!reply) {
      page_send(sock, "  CCU antwortet nicht!\n");
    } else {
      // Linking comes before the walk because it can add devices to device_list, and because the
      // padding width of each line needs the longest record.
      const linked_records records = link_ccu_records(*reply, 1);
      for (const device* d = device_list; d; d = d->next) {
        const std::string* r = records.of(d);
        if (!r) continue;
        char edit[160];
        std::snprintf(edit, sizeof edit, " <a href='%s?sid=<!SID!>&m=53&dev=%02d%05d'>Typ &auml;ndern</a>",
                      path.c_str(), d->type, d->serial);
        page_send(sock, device_line(d, *r, records.width) + edit + "\n");
      }
    }
    print_block(sock, 29);
  });
}

// Applies a submitted dbase first and draws the form afterwards, so the message, the marked row
// and the button reflect the outcome. Without dbase it only shows the present type.
void write_device_edit(const page_call& call) {
  const int sock = call.sock;
  write_page_header(sock);
  // "dselect" is the device list's choice, sent by its edit button.
  std::optional<std::string> dev_text = get_par("dev", call.url.c_str());
  if (!dev_text) dev_text = get_par("dselect", call.url.c_str());
  device* dev = device_of(dev_text);
  if (!dev) return;
  print_block(sock, 22, call.html_path.c_str());
  // Stays -1 when the device has no HomeMatic type; a negative row is treated the same way below.
  const int current = dev->base && !dev->base->empty() ? get_dev_id(dev->base->c_str()) : -1;
  int selected = current;
  std::string message;
  bool changed = false;
  if (std::optional<std::string> dbase = get_par("dbase", call.url.c_str())) {
    const std::optional<long> number = number_in_range(*dbase, LONG_MIN, LONG_MAX);
    // With three base rows the valid numbers run from BASE_ROW_REFERENCE to BASE_ROW_REFERENCE +
    // 2. An empty list puts last_row below the first number, so no number is accepted.
    const long last_row = BASE_ROW_REFERENCE + static_cast<long>(basedevice.size()) - 1;
    const bool is_row = number && *number >= BASE_ROW_REFERENCE && *number <= last_row;
    const int requested = is_row ? static_cast<int>(*number - BASE_ROW_REFERENCE) : -1;
    selected = requested;
    // With P_INTERNAL set, a number that is no row passes on to the last branch with selected at
    // -1.
    if (!is_row && !par_num(P_INTERNAL)) {
      // Not a row of the list: nothing changes. The page's own empty choice
      // says nothing; any other number (one out of range among them) is
      // an error.
      if (!(number && *number == EMPTY_BASE_CHOICE))
        message = " - <span style='color:red'>Ger&auml;tetyp ung&uuml;ltig!</span>";
      selected = current;
    } else if (current >= 0 && requested == current) {
      // The same type again: the device is announced anew.
      reset_device_fw(dev);
      if (dev->firmware) dev->firmware = "x";
      message = " - <span style='color:green'>param update!</span>";
      changed = true;
    } else {
      // A row supplies its type name. A request without a row gets here only with P_INTERNAL set
      // and passes an empty type.
      std::optional<std::string> base;
      if (selected >= 0)
        base = basedevice[static_cast<size_t>(selected)].type;
      else if (par_num(P_INTERNAL))
        base = std::string();
      if (base && execute_create_device(dev->type, dev->serial, nullptr, base->c_str(), 0, nullptr, nullptr) == 0) {
        // While post_create_pending is set, the device list page does not ask the controller for
        // its devices. Its refusal message adds one to the counter, so 5 is shown as 6 seconds.
        pending_counter = 5;
        post_create_pending = 2;
        post_create_type = dev->type;
        post_create_serial = dev->serial;
        post_create_name.reset();
        message = " - <span style='color:green'>ok!</span>";
        changed = true;
      }
    }
  }
  const std::string shown = html_escape(*dev_text);
  print_block(sock, 59, call.html_path.c_str(), shown.c_str(), shown.c_str(), message.c_str());
  if (!basedevice.empty()) write_base_rows(sock, selected, current);
  // Without a selected row the block gets the number of the empty choice. Its last argument is
  // "disabled" after a change was made or when there are no rows to choose from.
  print_block(sock, 60, call.html_path.c_str(), selected >= 0 ? BASE_ROW_REFERENCE + selected : EMPTY_BASE_CHOICE,
              changed || basedevice.empty() ? "disabled" : "");
}

void answer_device_text(const page_call& call, int) { dump_device_txt(call); }
void answer_device_edit(const page_call& call, int) { write_device_edit(call); }
