// The Alpha2 controller table, the pending values and the change document.
#include <cstdio>
#include <cstring>

#include "core/strutil.h"
#include "gateways/alpha2_controller.h"
#include "gateways/gateways.h"

namespace {

time_t system_now() { return time(nullptr); }

alpha2_pending_list* list_of(alpha2_controller* c, int16_t area) {
  if (area == -1) return &c->vacation_list;
  if (area == 0) return &c->controller_list;
  if (area >= 1 && area <= ALPHA2_AREAS) return &c->area_list[area - 1];
  return nullptr;
}

void put_entries(std::string& doc, const alpha2_pending_list& list) {
  for (const alpha2_pending_value& v : list) {
    const std::string name = escape_markup(v.name);
    doc += "<" + name + ">" + escape_markup(v.value) + "</" + name + ">\n";
  }
}

bool holds(const alpha2_pending_list& list, const char* name) {
  for (const alpha2_pending_value& v : list)
    if (!std::strcmp(v.name, name)) return true;
  return false;
}

}  // namespace

time_t (*alpha2_clock)() = system_now;

std::list<alpha2_controller> alpha2_controllers;

alpha2_controller* alpha2_adr_hash(const char* address, uint16_t port, int16_t mode) {
  const time_t now = alpha2_clock();
  auto matches = [&](const alpha2_controller& c) {
    return address && c.address == address && (port == 0 || c.port == port);
  };
  if (mode == 0) {
    alpha2_controllers.remove_if([&](const alpha2_controller& c) { return now - c.last_use > 600; });
    if (!address) return nullptr;
    for (alpha2_controller& c : alpha2_controllers)
      if (matches(c)) {
        c.last_use = now;
        return &c;
      }
    alpha2_controller fresh;
    fresh.address = address;
    fresh.port = port;
    fresh.last_use = now;
    alpha2_controllers.push_front(std::move(fresh));
    return &alpha2_controllers.front();
  }
  if (mode == 1) {
    if (!address) return alpha2_controllers.empty() ? nullptr : &alpha2_controllers.front();
    for (alpha2_controller& c : alpha2_controllers)
      if (matches(c)) return &c;
    return nullptr;
  }
  if (mode == 2) {
    if (address)
      alpha2_controllers.remove_if(matches);
    else
      alpha2_controllers.clear();
  }
  return nullptr;
}

void alpha2_adr_hash(int, int, int) { alpha2_adr_hash(nullptr, 0, 0); }

void alpha2_set_xml_value(alpha2_controller* c, int16_t area, const char* name, const char* value) {
  alpha2_pending_list* list = c && name ? list_of(c, area) : nullptr;
  if (!list) return;
  for (auto it = list->begin(); it != list->end(); ++it) {
    if (std::strncmp(it->name, name, sizeof it->name - 1) != 0) continue;
    if (value)
      std::snprintf(it->value, sizeof it->value, "%s", value);
    else
      list->erase(it);
    return;
  }
  if (!value) return;
  alpha2_pending_value v;
  std::snprintf(v.name, sizeof v.name, "%s", name);
  std::snprintf(v.value, sizeof v.value, "%s", value);
  list->push_back(v);
}

void set_alpha2_cmd_value(alpha2_controller* c, int16_t area, const char* name, const char* value) {
  if (!c || !name || area > ALPHA2_AREAS) return;
  alpha2_set_xml_value(c, area, name, value);
}

bool alpha2_nothing_pending(const alpha2_controller& c) {
  if (!c.controller_list.empty() || !c.vacation_list.empty()) return false;
  for (const auto& l : c.area_list)
    if (!l.empty()) return false;
  return true;
}

std::string alpha2_change_document(const alpha2_controller& c) {
  std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Devices>\n<Device>\n";
  doc += "<ID>" + escape_markup(c.id.value_or("").c_str()) + "</ID>\n";
  put_entries(doc, c.controller_list);
  if (!c.vacation_list.empty()) {
    doc += "<VACATION>\n";
    put_entries(doc, c.vacation_list);
    doc += "</VACATION>\n";
  }
  for (int a = 1; a <= ALPHA2_AREAS; a++) {
    const alpha2_pending_list& list = c.area_list[a - 1];
    if (list.empty()) continue;
    doc += "<HEATAREA nr=\"" + std::to_string(a) + "\">\n";
    put_entries(doc, list);
    const uint16_t reported = c.reported_target[a - 1], wanted = c.wanted_target[a - 1];
    if (holds(list, "T_ACTUAL") && !holds(list, "T_TARGET") && reported && wanted && reported != wanted) {
      char t[48];
      std::snprintf(t, sizeof t, "<T_TARGET>%.1f</T_TARGET>\n", wanted / 100.0);
      doc += t;
    }
    doc += "</HEATAREA>\n";
  }
  doc += "</Device>\n</Devices>\n";
  return doc;
}
