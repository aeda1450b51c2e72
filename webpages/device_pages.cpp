// The plain device list (page 52) and the editor of a device's HomeMatic
// type (page 53).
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

// "dev": type and number as seven digits; none when it is not that.
device* device_of(const std::optional<std::string>& dev) {
  if (!dev || dev->size() != 7) return nullptr;
  for (char c : *dev)
    if (c < '0' || c > '9') return nullptr;
  return internal_find_device(std::atoi(dev->substr(0, 2).c_str()), std::atoi(dev->substr(2).c_str()));
}

void write_base_rows(int sock, int selected, int current) {
  const bool internal = par_num(P_INTERNAL) != 0;
  print_block(sock, 42);
  page_send(sock, "<br><select name='dbase' size='1' onChange='showimage()'>");
  if (internal || current < 0)
    page_printf(sock, "<option %s value='9999'></option>\n", current < 0 && selected < 0 ? "selected" : "");
  for (size_t i = 0; i < basedevice.size(); i++)
    page_printf(sock, "<option %s value='%d'>%s</option>\n", static_cast<int>(i) == selected ? "selected" : "",
                10000 + static_cast<int>(i), html_escape(basedevice[i].label).c_str());
  page_send(sock, "</select></td>\n");
}

}  // namespace

void dump_device_txt(const page_call& call) {
  const int sock = call.sock;
  write_page_header(sock);
  print_block(sock, 8, "", "");
  await_ccu_devices(call, [sock](const ccu_devices_reply& reply) {
    if (!reply) {
      page_send(sock, "  CCU antwortet nicht!\n");
    } else {
      const linked_records records = link_ccu_records(*reply, 1);
      for (const device* d = device_list; d; d = d->next)
        if (const std::string* r = records.of(d)) page_send(sock, device_line(d, *r, records.width) + "\n");
    }
    print_block(sock, 29);
  });
}

void write_device_edit(const page_call& call) {
  const int sock = call.sock;
  write_page_header(sock);
  const std::optional<std::string> dev_text = get_par("dev", call.url.c_str());
  device* dev = device_of(dev_text);
  if (!dev) return;
  print_block(sock, 22, call.html_path.c_str());
  const int current = dev->base && !dev->base->empty() ? get_dev_id(dev->base->c_str()) : -1;
  int selected = current;
  std::string message;
  bool changed = false;
  if (std::optional<std::string> dbase = get_par("dbase", call.url.c_str())) {
    const std::optional<long> row = number_in_range(*dbase, 10000, 10000 + static_cast<long>(basedevice.size()) - 1);
    const int requested = row ? static_cast<int>(*row - 10000) : -1;
    selected = requested;
    if (!row && !par_num(P_INTERNAL)) {
      // Not a row of the list (a number out of range among them): nothing changes.
      message = " - <span style='color:red'>Ger&auml;tetyp ung&uuml;ltig!</span>";
      selected = current;
    } else if (current >= 0 && requested == current) {
      // The same type again: the device is announced anew.
      reset_device_fw(dev);
      if (dev->firmware) dev->firmware = "x";
      message = " - <span style='color:green'>param update!</span>";
      changed = true;
    } else {
      std::optional<std::string> base;
      if (selected >= 0)
        base = basedevice[static_cast<size_t>(selected)].type;
      else if (par_num(P_INTERNAL))
        base = std::string();
      if (base && execute_create_device(dev->type, dev->serial, nullptr, base->c_str(), 0, nullptr, nullptr) == 0) {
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
  print_block(sock, 60, call.html_path.c_str(), selected >= 0 ? 10000 + selected : 9999,
              changed || basedevice.empty() ? "disabled" : "");
}

void answer_device_text(const page_call& call, int) { dump_device_txt(call); }
void answer_device_edit(const page_call& call, int) { write_device_edit(call); }
