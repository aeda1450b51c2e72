// What install_families() puts into the tables of the layers below.
#include <gtest/gtest.h>

#include <vector>

#include "core/children.h"
#include "core/port_hooks.h"
#include "core/serial_iface.h"
#include "daemon/families.h"
#include "registry/ccu_calls.h"
#include "registry/family_table.h"
#include "registry/receive_routing.h"

// Each test calls install_families() itself and then reads the global tables and hooks it has
// filled: device constructors by type number, port protocols by port type, and the callbacks and
// receivers used by the lower layers. No test depends on another having run, so the call has to
// work repeatedly within one process. The two table tests go over the full index range, which
// makes a surplus entry fail just like a missing one.
TEST(FamiliesTable, ExactlyTheFactoryTypesHaveAConstructor) {
  install_families();
  std::vector<int> with, expected;
  // The walk covers the gaps as well: 0, 17, 21 to 24, 41 to 89 and whatever follows 91 must stay
  // null.
  for (int t = 0; t < DEVICE_TYPE_COUNT; t++)
    if (device_constructors[t]) with.push_back(t);
  for (int t = 1; t <= 16; t++) expected.push_back(t);
  for (int t = 18; t <= 20; t++) expected.push_back(t);
  for (int t = 25; t <= 40; t++) expected.push_back(t);
  expected.push_back(90);
  expected.push_back(91);
  EXPECT_EQ(with, expected);
  for (int t = 0; t < DEVICE_TYPE_COUNT; t++) EXPECT_EQ(is_family_type(t), device_constructors[t] != nullptr) << t;
}

TEST(FamiliesTable, TheFourRawPortTypesHaveTheirProtocols) {
  install_families();
  for (int type = 0; type < PORT_TYPE_COUNT; type++) {
    const port_protocol& p = port_protocols[type];
    const bool raw = type == IFACE_ESP2 || type == IFACE_ESP3 || type == IFACE_WMOD || type == IFACE_KLF200;
    EXPECT_EQ(p.start != nullptr, raw) << type;
    EXPECT_EQ(p.read_raw != nullptr, raw) << type;
    EXPECT_EQ(p.write_hex != nullptr, raw) << type;
    // Each has a tick (its start-up steps' time limits, the gateway's
    // upkeep); only the KLF200 gateway has a reconnect rule of its own.
    EXPECT_EQ(p.tick != nullptr, raw) << type;
    EXPECT_EQ(p.may_reconnect != nullptr, type == IFACE_KLF200) << type;
  }
  // PORT_TYPE_COUNT is one past the last index, so the lookup must answer null instead of reading
  // behind the table.
  EXPECT_EQ(protocol_of(PORT_TYPE_COUNT), nullptr);
}

TEST(FamiliesTable, EveryHookAndReceiverIsSet) {
  install_families();
  EXPECT_NE(port_hooks.line_received, nullptr);
  EXPECT_NE(port_hooks.link_change, nullptr);
  EXPECT_NE(port_hooks.fht_buffer, nullptr);
  EXPECT_NE(port_hooks.fs20_sent, nullptr);
  EXPECT_NE(child_reaped_hook, nullptr);
  EXPECT_NE(family_icmp_receiver, nullptr);
  EXPECT_NE(location_known_hook, nullptr);
  const routing_receivers r = family_receivers();
  EXPECT_NE(r.stick, nullptr);
  EXPECT_NE(r.fs20, nullptr);
  EXPECT_NE(r.weather, nullptr);
  EXPECT_NE(r.asksin, nullptr);
  EXPECT_NE(r.universal, nullptr);
  EXPECT_NE(r.sonic, nullptr);
  EXPECT_NE(r.wmbus_hex, nullptr);
  EXPECT_NE(r.fs20_line, nullptr);
  EXPECT_NE(r.stick_line, nullptr);
  // Without this check an empty work table would pass the loop below unnoticed.
  EXPECT_GT(family_work_count, 0);
  for (int i = 0; i < family_work_count; i++) EXPECT_NE(family_work_table[i].run, nullptr) << family_work_table[i].name;
}
