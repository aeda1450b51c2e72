// Set-up of the routing and upkeep tests: a fresh system root with a log
// file, the configuration's defaults, an empty device list and address
// list, the recording receivers of the routing test family, no event
// receivers, no logic layer; ports are records of the test's own, not in
// `usbroot`.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/daemon.h"
#include "core/serial_iface.h"
#include "registry/address_list.h"
#include "registry/ccu_calls.h"
#include "registry/device_upkeep.h"
#include "registry/events.h"
#include "registry/rpc_methods.h"
#include "registry/rpc_receivers.h"
#include "tests/registry/test_family_routing.h"
#include "tests/support/test_root.h"

class RoutingTest : public ::testing::Test {
 protected:
  std::string root;

  void SetUp() override {
    ASSERT_TRUE(qovsupport::make_root(root, "/tmp/qovd_routing_XXXXXX", {"/var"}));
    qovsupport::logged_defaults(root);
    reset_globals();
    routing_test::install_receivers();
    // Calls to the logic layer go nowhere unless a test sets up a stand-in.
    saved_regaport_ = hm_regaport;
    hm_regaport = 0;
  }
  void TearDown() override {
    hm_regaport = saved_regaport_;
    reset_globals();
    routing_test::restore_receivers();
    qovsupport::remove_root(root);
  }
  static void reset_globals() {
    routing_test::clear_devices();
    routing_test::clear_records();
    free_address_list();
    init_list.clear();
    rpc_events.clear();
    eventbuffer.clear();
    eventbuffer_len = 0;
    wd = wd_rec{};
    canconnecthm = 0;
    sw_restart = 0;
    deviceupdate = 0;
    last_update_request = 0;
    device_update_pending = 0;
    address_counter_mark = 0;
    rgbw_fetch_mark = 0;
  }

  std::string log_text() const { return qovsupport::log_text(root); }
  size_t log_count(const std::string& text) const {
    const std::string log = log_text();
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) n++;
    return n;
  }

  // A port record of that type.
  static std::unique_ptr<serial_interface> port(const char* tty, uint8_t type, uint8_t flags = 0,
                                                uint16_t stick_state = 0, const char* usb_path = "") {
    auto p = std::make_unique<serial_interface>();
    std::snprintf(p->tty, sizeof p->tty, "%s", tty);
    std::snprintf(p->usb_path, sizeof p->usb_path, "%s", usb_path);
    p->type = type;
    p->flags = flags;
    p->stick_state = stick_state;
    return p;
  }

  // The address list, head first.
  static std::vector<const rcv_address*> entries() {
    std::vector<const rcv_address*> out;
    for (const rcv_address* a = dev_addr_list; a; a = a->next) out.push_back(a);
    return out;
  }

  // The lines one receiver was shown, in order.
  static std::vector<std::string> lines_of(const std::string& receiver) {
    std::vector<std::string> out;
    for (const auto& o : routing_test::offers)
      if (o.receiver == receiver) out.push_back(o.line);
    return out;
  }
  // The receivers that were shown lines for the device of that type, in order.
  static std::vector<std::string> receivers_of(int type) {
    std::vector<std::string> out;
    for (const auto& o : routing_test::offers)
      if (o.type == type && o.receiver != "wmbus") out.push_back(o.receiver);
    return out;
  }

 private:
  uint16_t saved_regaport_ = 0;
};
