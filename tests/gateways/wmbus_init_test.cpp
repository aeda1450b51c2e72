// The start-up of a module port: the frames in order, TTYINIT before or in
// place of the default configuration, the module text built from the
// configuration and device information, and the port announced only after
// a complete start-up.
#include "tests/support/port_startup.h"
#include "tests/gateways/wmbus_fixture.h"

namespace {

using qovtest::fake_wmod_module;

// Each test plays one start-up against a fake module, then compares the requests the module
// recorded with the state left in the port record.
class WmodInit : public WmbusEnv {
 protected:
  // The endpoint and ID of every frame the module got, as "0105".
  static std::vector<std::string> requests(const fake_wmod_module& m) {
    std::vector<std::string> out;
    for (const auto& f : m.frames()) {
      char b[8];
      std::snprintf(b, sizeof b, "%02X%02X", f.endpoint(), f.id);
      out.push_back(b);
    }
    return out;
  }
  // The placeholder keeps a version that was never set apart from one set to empty text.
  static std::string version(const serial_interface* p) { return p->version.value_or("<none>"); }
};

TEST_F(WmodInit, DefaultStartUpConfiguresReadsBackAndAnnouncesThePort) {
  fake_wmod_module& m = new_module();
  ASSERT_TRUE(m.ok());
  serial_interface* p = module_port(m);
  init_wmod(p);
  qovtest::run_port_startup(p);
  // Three requests in a fixed order: 0103 sets the configuration, 0105 reads it back and 010F asks
  // for the device information. The version text is joined from the last two answers.
  EXPECT_EQ(requests(m), (std::vector<std::string>{"0103", "0105", "010F"}));
  // A5 starts the frame, 81 is endpoint 1 with the CRC bit, 03 the ID and 0A the length of the ten
  // payload bytes; the last two bytes are the CRC.
  EXPECT_EQ(qovtest::to_hex(m.frames()[0].raw), "A581030A00030004F80001000000B3D8");
  EXPECT_EQ(version(p), "Other:T2:RSSI, FW 1.3, HCI 2");
  EXPECT_EQ(wmod_cfg0(p), 0);
  EXPECT_EQ(wmod_cfg1(p), 4);
  EXPECT_EQ(wmod_cfg_time(p), 0u);
  EXPECT_TRUE(p->alive_flags & ALIVE_LINK_UP) << "the devices were told that the port is up";
  EXPECT_TRUE(logged("WMOD cfg0:00 cfg1:04 version=Other:T2:RSSI, FW 1.3, HCI 2"));
}

TEST_F(WmodInit, TtyInitWithPlusFollowsTheDefaultAndWithoutReplacesIt) {
  struct init_case {
    const char* init;
    std::vector<std::string> frames;
  };
  // A colon separates messages and a bar separates ID and payload. In the second case 0105 appears
  // twice: once from the text and once from the regular read-back, which follows in every case.
  const std::vector<init_case> cases = {
      {"+0105", {"0103", "0105", "0105", "010F"}},
      {"0105", {"0105", "0105", "010F"}},
      {"0103|0003010300:0101|00", {"0103", "0101", "0105", "010F"}},
  };
  for (const init_case& c : cases) {
    fake_wmod_module& m = new_module();
    ASSERT_TRUE(m.ok());
    serial_interface* p = module_port(m);
    p->init_text = c.init;
    init_wmod(p);
    qovtest::run_port_startup(p);
    EXPECT_EQ(requests(m), c.frames) << c.init;
    EXPECT_TRUE(p->alive_flags & ALIVE_LINK_UP) << c.init;
    // Every round makes a port of the same name, so the old one is removed before the next is
    // added.
    delusb(p, -1);
  }
}

TEST_F(WmodInit, ATtyInitConfigurationIsWhatTheModuleReportsBack) {
  fake_wmod_module& m = new_module();
  ASSERT_TRUE(m.ok());
  serial_interface* p = module_port(m);
  p->init_text = "0103|0003010300";  // Meter, T1
  init_wmod(p);
  qovtest::run_port_startup(p);
  EXPECT_EQ(version(p), "Meter:T1, FW 1.3, HCI 2");
  // The high byte holds the link mode and the low byte the device mode. Here payload byte 03
  // announces both fields, which follow as 01 and 03.
  EXPECT_EQ(wmod_modes(p), 0x0301) << "device mode 1, link mode 3";
}

TEST_F(WmodInit, MissingAnswersAreLoggedAndOnlyACompleteStartUpAnnouncesThePort) {
  struct silent_case {
    uint8_t id;
    const char* message;
    const char* version;
  };
  // What is already known stays: without device information the version keeps its configuration
  // part, and without a configuration it is not set at all. A silent SET_CONFIG does not stop the
  // start-up.
  const std::vector<silent_case> cases = {
      {DEVMGMT_MSG_GET_CONFIG_REQ, "USB(/ttyWM0) WMOD DEVMGMT_MSG_GET_CONFIG_REQ no response!", "<none>"},
      {DEVMGMT_MSG_GET_DEVICEINFO_REQ, "USB(/ttyWM0) WMOD DEVMGMT_MSG_GET_DEVICEINFO_REQ no response!",
       "Other:T2:RSSI"},
      {DEVMGMT_MSG_SET_CONFIG_REQ, nullptr, "Other:T2:RSSI, FW 1.3, HCI 2"},  // passes silently
  };
  for (const silent_case& c : cases) {
    fake_wmod_module& m = new_module();
    ASSERT_TRUE(m.ok());
    m.silence(1, c.id);
    serial_interface* p = module_port(m);
    init_wmod(p);
    qovtest::run_port_startup(p);
    // A null message must not reach logged(), which would build a std::string from it.
    if (c.message) {
      EXPECT_TRUE(logged(c.message)) << c.message;
    }
    EXPECT_EQ(version(p), c.version);
    EXPECT_EQ(static_cast<bool>(p->alive_flags & ALIVE_LINK_UP), c.id == DEVMGMT_MSG_SET_CONFIG_REQ);
    EXPECT_GE(p->fd, 0) << "the port stays open";
    delusb(p, -1);
  }
  // Silence is not reported as a missing answer. That message belongs to an answer with another
  // ID, as the next test shows. The log covers all three cases.
  EXPECT_FALSE(logged("SET_CONFIG_RSP missing"));
}

TEST_F(WmodInit, AnAnswerOfTheWrongKindIsReportedMissing) {
  fake_wmod_module& m = new_module();
  ASSERT_TRUE(m.ok());
  serial_interface* p = module_port(m);
  // A stray ping answer waits before each reply.
  m.send_raw(qovtest::module_frame(1, 0x02, from_hex("00")));
  // The ping answer is already queued when the first request goes out, so it is read in place of
  // the SET_CONFIG answer and its ID does not match.
  init_wmod(p);
  qovtest::run_port_startup(p);
  EXPECT_TRUE(logged("USB(/ttyWM0) WMOD DEVMGMT_MSG_SET_CONFIG_RSP missing!"));
}

// One answer of the module with the text and modes expected from it. The modes are packed as link
// mode times 256 plus device mode.
struct config_case {
  const char* fields;  // GET_CONFIG answer payload
  const char* text;
  uint16_t modes;
};

TEST_F(WmodInit, TheConfigurationFieldsAreWalkedByTheirFlags) {
  // The first byte tells which fields follow, and absent ones take no space. With FF, eight fields
  // of differing length come first; then 38, a second flag byte with three bits set, announces the
  // three switches for APS, RSSI and ATS. With F8 five bytes follow, of which just the second is
  // 01, so RSSI alone appears.
  const std::vector<config_case> cases = {
      {"0101", "Meter", 0x0001},
      {"020500", ":R2", 0x0500},  // no device-mode bit: link mode first
      {"03000C00", "Other", 0x0C00},                                 // link mode 12: kept, no text
      {"FF 01 03 AA BBCC DDEEFF00 11 22 33 38 01 01 01", "Meter:T1:APS:RSSI:ATS", 0x0301},
      {"03 00 04 F8 00 01 00 00 00", "Other:T2:RSSI", 0x0400},
      {"1F 00 04 AA", "Other:T2", 0x0400},  // skipped fields run past the end
      {"", "", 0x0000},
  };
  for (const config_case& c : cases) {
    fake_wmod_module& m = new_module();
    ASSERT_TRUE(m.ok());
    m.set_config(from_hex(c.fields));
    m.set_device_info(from_hex("0000"));  // too short for firmware and HCI
    serial_interface* p = module_port(m);
    p->init_text = "0101";  // no default configuration to overwrite the fields
    init_wmod(p);
    qovtest::run_port_startup(p);
    EXPECT_EQ(version(p), std::string(c.text) + ", FW 0.0, HCI 0") << c.fields;
    EXPECT_EQ(wmod_modes(p), c.modes) << c.fields;
    delusb(p, -1);
  }
}

}  // namespace
