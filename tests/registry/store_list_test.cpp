// The status page's list of device settings.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "registry/paramset_store.h"
#include "tests/registry/test_family_env.h"

namespace {

// Puts five devices in different states into the device list, has the status list written into one
// end of a socket pair and compares the bytes from the other end with the exact page text.
class StoreList : public StoreEnv {};

void list_line(device* d, int sock) {
  // No line end here: the expected text has one after the settings, so the caller must add it.
  const std::string text = "settings of " + std::to_string(d->serial);
  send(sock, text.data(), text.size(), MSG_NOSIGNAL);
}

TEST_F(StoreList, OneLinePerDeviceWithItsState) {
  ASSERT_NE(internal_add_device(17, 1, "HM-X", 0, nullptr, nullptr), nullptr);  // unsupported
  device* current = add_store_test_device(28, 1001);
  current->firmware = "1.6";
  current->_list_paramset = list_line;
  add_store_test_device(28, 1002)->firmware = "1.0";  // announced with an older version
  device* enocean = add_store_test_device(35, 2);
  enocean->firmware = "1.6";
  // Added last but expected second, since the list runs by type and serial, not by order of
  // adding.
  device* wmbus = add_store_test_device(25, 3);
  wmbus->firmware = "1.6";
  wmbus->channels = 0;
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  list_current_device_params(pair[0]);
  // Without this close the read loop below would never see end of file and would block.
  close(pair[0]);
  std::string got;
  char buf[4096];
  // The :: is needed because the fixture's own read, which takes a path, hides the system call.
  for (ssize_t n; (n = ::read(pair[1], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  close(pair[1]);
  // Type 28 with serial 1001 shows as QOV2801001: two digits of type, five of serial.
  EXPECT_EQ(got,
            "\n\n  Aktuelle Ger&auml;teeinstellungen - 5 Ger&auml;t(e), 6 Channel(s):\n\n"
            "\t<span style='color:#FF00FF;font-weight:bold' title='device unsupported'>QOV1700001:</span>\n"
            "\t<span style='color:green' title='wmBus'>QOV2500003:</span>\n"
            "\tQOV2801001:settings of 1001\n"
            "\t<span style='color:#FF0030' title='update Firmware'>QOV2801002:</span>\n"
            "\t<span style='color:#0030E0' title='EnOcean'>QOV3500002:</span>\n");
}

}  // namespace
