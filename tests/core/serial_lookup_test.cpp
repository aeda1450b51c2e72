// Looking a port up by name: a port that is missing is reported once a
// minute per name, however often the devices ask.
#include <fstream>
#include <iterator>

#include "tests/core/serial_fixture.h"

namespace {

class PortLookup : public PortTest {
 protected:
  void SetUp() override {
    PortTest::SetUp();
    set_param(P_LOGFILE, root + "/qovd.log", 0);
  }
  void TearDown() override {
    set_param(P_LOGFILE, "", 0);
    PortTest::TearDown();
  }
  size_t logged(const std::string& what) const {
    std::ifstream f(root + "/qovd.log");
    const std::string text((std::istreambuf_iterator<char>(f)), {});
    size_t n = 0;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) n++;
    return n;
  }
};

TEST_F(PortLookup, AMissingPortIsReportedOnceAMinutePerName) {
  add_port("ttyUSB0", IFACE_ESP3);
  for (int i = 0; i < 5; i++) {
    EXPECT_EQ(get_interface(IFACE_ESP3, "ttyGone"), nullptr);
    EXPECT_EQ(get_interface(IFACE_ESP3, "1-1.9"), nullptr);
  }
  EXPECT_NE(get_interface(IFACE_ESP3, "ttyUSB0"), nullptr);
  EXPECT_EQ(logged("syslog: device 'ttyGone' not found!"), 1u);
  EXPECT_EQ(logged("syslog: device '1-1.9' not found!"), 1u);
}

}  // namespace
