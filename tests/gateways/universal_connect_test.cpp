// Connection events of universal channels: the set-up after start reports
// every active channel once, interface reports keep CONNECTED and count the
// reports of one state in a row for the channel's CMD_CONNECT.
#include <string>
#include <vector>

#include "gateways/universal_device.h"
#include "registry/device_upkeep.h"
#include "tests/gateways/universal_env.h"

namespace {

using strings = std::vector<std::string>;

class UniversalConnect : public GatewayEnv {};

TEST_F(UniversalConnect, SetupThenReportsRunTheConnectCommand) {
  serial_interface* port = add_port("ttyC0", IFACE_NONE);
  universal_device* d = universal_of(make(UNIV_TYPE, 1, "1", "CHANNELS=2"));
  const std::string out = path("connect.txt");
  set(d, 2, "DEVICE", "ttyC0");
  set(d, 2, "CMD_CONNECT", "echo $DP$ $VALUE$ >> " + out);
  events();
  // Reports before the set-up only keep the bit.
  process_serial_change(port, 1);
  EXPECT_TRUE(d->chan[1].flags & UCH_CONNECTED);
  EXPECT_EQ(events(), strings{});
  _setup_universal_device(d);
  EXPECT_EQ(events(), (strings{"1.CONNECT=0", "2.CONNECT=1"}));
  wait_children(5000);
  process_serial_change(port, 0);
  wait_children(5000);
  process_serial_change(port, 0);
  wait_children(5000);
  process_serial_change(port, 1);
  EXPECT_EQ(wait_file(out), "CONNECT -1\nDISCONNECT 1\nDISCONNECT 2\nCONNECT 1\n");
  EXPECT_EQ(events(), (strings{"2.CONNECT=0", "2.CONNECT=0", "2.CONNECT=1"}));
  // A channel without a name of its own on a device without one ignores reports.
  EXPECT_FALSE(d->chan[0].flags & UCH_CONNECTED);
}

TEST_F(UniversalConnect, DeviceChangeTakesTheInterfaceStateOver) {
  serial_interface* port = add_port("ttyC1", IFACE_NONE);
  port->alive_flags |= ALIVE_LINK_UP;
  universal_device* d = universal_of(make(UNIV_TYPE, 1, "1", "CHANNELS=1"));
  set(d, -1, "DEVICE", "tty/C1;x");
  EXPECT_STREQ(d->iface_name, "tty_C1_x");
  EXPECT_FALSE(d->chan[0].flags & UCH_CONNECTED);
  set(d, -1, "DEVICE", "ttyC1");
  EXPECT_TRUE(d->chan[0].flags & UCH_CONNECTED);
}

}  // namespace
