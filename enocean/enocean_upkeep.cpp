// Upkeep of the EnOcean devices: what a deleted device releases, the
// controller devices a valve is linked to, and the temperature and set
// point those linked devices report.
#include <cstring>

#include "core/config.h"
#include "core/log.h"
#include "core/numeric.h"
#include "enocean/enocean_device.h"
#include "enocean/enocean_family.h"
#include "registry/events.h"
#include "registry/script_queries.h"

namespace {

// A linked value is taken only from the interface the link names; the
// daemon's own values (temperature files) come with no interface.
bool from_link_interface(const std::optional<std::string>& link_iface) {
  const char* source = subscribed_event_interface();
  if (!*source) return link_iface && (*link_iface == "QovD" || *link_iface == "FILE");
  return link_iface && *link_iface == source;
}

bool is_one_of(const char* name, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (std::strcmp(name, n) == 0) return true;
  return false;
}

int tenths(const char* value) { return round_float2int(static_cast<float>(std::strtod(value, nullptr)), 10, 1); }

}  // namespace

void eno_read_valve_link(eno_valve_device* v, int link, const std::optional<std::string>& address) {
  read_CCU_device_info_then(par(P_HM_HOST), hm_scriptport, v, link, address ? address->c_str() : nullptr,
                            [link](device* dev) {
                              auto* valve = eno_as<eno_valve_device>(dev, ENO_36_4);
                              if (!valve) return CCU_info_slots{};
                              if (link == 1) return CCU_info_slots{&valve->link1_iface, &valve->link1_type, &valve->link1_dps};
                              return CCU_info_slots{&valve->link2_iface, &valve->link2_type, &valve->link2_dps};
                            });
}

// The record's texts, statistics blocks and history ring go with the record
// right after this slot; a Smart-Ack client is signed off first.
void _delete_enocean_device(device* dev) {
  if (auto* c = eno_as<eno_smartack_device>(dev, ENO_37_7)) eno_sign_off_client(c);
}

void _setup_enocean_device(device* dev) {
  auto* v = eno_as<eno_valve_device>(dev, ENO_36_4);
  if (!v) return;
  ddprintf("setup_enocean_device(QOV%02d%05d)\n", v->type, v->serial);
  eno_read_valve_link(v, 1, v->hmaddress);
  eno_read_valve_link(v, 2, v->hmaddress1);
}

void _check_enocean_device(device* dev, const char* address, const char* datapoint, const char* value) {
  auto* v = eno_as<eno_valve_device>(dev, ENO_36_4);
  if (!v || !address || !datapoint || !value) return;
  if (v->hmaddress && *v->hmaddress == address && (v->flags & (1u << 5)) &&
      is_one_of(datapoint, {"TEMPERATURE", "ACTUAL_TEMPERATURE"}) && from_link_interface(v->link1_iface)) {
    v->temperature = static_cast<int16_t>(tenths(value) + v->tempoffset);
    ddprintf("QOV%02d%05d:2 pi_controller(calc) temperature:%.2f\n", v->type, v->serial, v->temperature / 10.0);
    make_wd(v, 1);
    execute_event_put("TEMPERATURE");
    send_rpc_events(0);
  }
  if (v->hmaddress1 && *v->hmaddress1 == address && (v->flags & (1u << 6)) &&
      is_one_of(datapoint, {"SETPOINT", "SET_TEMPERATURE", "SET_POINT_TEMPERATURE"}) &&
      from_link_interface(v->link2_iface)) {
    const int s = tenths(value);
    if (s != v->setpoint) {
      v->setpoint = static_cast<int16_t>(s);
      ddprintf("QOV%02d%05d:2 pi_controller(calc) setpoint:%.2f\n", v->type, v->serial, s / 10.0);
    }
    make_wd(v, 2);
    execute_event_put("SETPOINT");
    send_rpc_events(0);
  }
}
