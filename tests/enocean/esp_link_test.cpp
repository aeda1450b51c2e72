// The link to the module: start-up of ESP3 modules, ESP2 transceivers and
// the FGW14 bus gateway through the fake module, and the answer wait with
// the telegrams that come meanwhile.
#include "tests/support/port_startup.h"
#include "registry/device_upkeep.h"
#include "tests/enocean/esp_fixture.h"

namespace {

using qovtest::esp2_frame;
using qovtest::esp3_frame;
using qovtest::fake_esp_module;
using qovtest::from_hex;
using qovtest::to_hex;

// The base ID a port had when the devices were told of it.
std::vector<uint32_t> base_at_change;
// Runs inside the port change call and reads the base ID at that moment, so a change reported
// before the ID was known would leave a wrong number in the list. Changes with state 0 are not
// recorded.
void record_base(device*, serial_interface* iface, int16_t state) {
  if (state) base_at_change.push_back(esp_id_number(esp_base_id(iface)));
}

class EspLink : public EspTest {
 protected:
  void SetUp() override {
    // Has to come first: the base set-up clears the device list, which would drop the recording
    // device listed below.
    EspTest::SetUp();
    base_at_change.clear();
    auto* d = new device();
    d->_serial_change = record_base;
    internal_list_device(d, 41, 1);
  }
  // Takes an ID as the link stores it, not the number that esp_id_number() makes of it. A recorded
  // base must go back through esp_id_of_number() before it is passed here.
  static std::string id_hex(uint32_t id) {
    uint8_t b[4];
    esp_id_to_bytes(id, b);
    return hex_text(b, 4);
  }
};

TEST_F(EspLink, Esp3StartUpReadsVersionChipAndBaseIdThenTellsTheDevicesOnce) {
  fake_esp_module module;
  // Returns after the start-up has run, so the packets, the port record and the log can be checked
  // without waiting.
  serial_interface* p = module_port(module, IFACE_ESP3);
  ASSERT_GE(p->fd, 0);
  const auto seen = module.packets();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(to_hex(seen[0].wire), "5500010005700309");
  EXPECT_EQ(to_hex(seen[1].wire), "5500010005700838");
  ASSERT_TRUE(p->version);
  EXPECT_EQ(*p->version, "TCM SW 2.11.1.0, API 2.6.3.0, CID 01A2B3C4");
  EXPECT_EQ(id_hex(esp_chip_id(p)), "01A2B3C4");
  EXPECT_EQ(id_hex(esp_base_id(p)), "FF801280");
  EXPECT_EQ(log_count("CO_RD_IDBASE=FF801280 (10)"), 1u);
  // One entry with the full ID proves two things: the devices were told once, and the base ID had
  // been read by then.
  EXPECT_EQ(base_at_change, std::vector<uint32_t>{0xFF801280u});
  EXPECT_EQ(routing_test::changes.size(), 1u);
  EXPECT_NE(p->alive_flags & ALIVE_LINK_UP, 0);
}

TEST_F(EspLink, Esp3ModuleWithoutVersionAnswerStillGivesItsBaseId) {
  fake_esp_module module;
  module.set_version_silent(true);
  serial_interface* p = module_port(module, IFACE_ESP3);
  EXPECT_FALSE(p->version);
  // A count of one means that the version request alone went unanswered; the wait for it ran out
  // and the start-up went on to the base ID.
  EXPECT_EQ(log_count("esp3-response missing!"), 1u);
  EXPECT_EQ(base_at_change, std::vector<uint32_t>{0xFF801280u});
}

TEST_F(EspLink, Esp3InitTextIsSentAsTelegramAfterTheStartUp) {
  fake_esp_module module;
  module.link_as(root + "/dev/ttyE2");
  module.start();
  serial_interface* p = add_port("ttyE2", IFACE_ESP3);
  // The text must be in the port record before connect_port(), which is why module_port() cannot
  // be used here.
  p->init_text = "05|08";
  connect_port(p);
  qovtest::run_port_startup(p);
  // The init text has the same bytes as the base ID request, so it is the third packet, not its
  // content, that shows it was sent.
  ASSERT_TRUE(module.wait_packets(3, 2000));
  EXPECT_EQ(to_hex(module.packets()[2].wire), "5500010005700838");
  EXPECT_EQ(log_count("TRXeo [ttyE2] <-- 05|08"), 1u);
}

TEST_F(EspLink, TelegramsDuringAWaitAreDecodedRecordedAndLeaveTheEventDeviceAlone) {
  int peer = -1;
  serial_interface* p = socket_port(IFACE_ESP3, peer);
  // The telegram, then two RESPONSE packets in one read: the first counts.
  const std::string radio =
      esp3_frame(0x01, from_hex("F6 50 01 02 03 04 30"), from_hex("01 FF FF FF FF 2D 00"));
  // The two answers disagree on purpose, 01 for an error and 00 for success, so the return value
  // tells which of them was used.
  const std::string answers = radio + esp3_frame(0x02, from_hex("01")) + esp3_frame(0x02, from_hex("00"));
  // Written before the send, so the telegram and both answers are already waiting when the wait
  // for the answer begins.
  ASSERT_EQ(write(peer, answers.data(), answers.size()), static_cast<ssize_t>(answers.size()));
  // Acts as a decoder that selects its own event device; the 999 must be gone again when the send
  // returns.
  esp_test::on_telegram = [](serial_interface*) { wd.serial = 999; };
  wd.serial = 5;
  wd.channel = 1;
  const uint8_t data[] = {0xF6, 0x30, 0xFF, 0x80, 0x12, 0x85, 0x30};
  EXPECT_EQ(send_esp3_radio_packet(p, 7, data, 0, nullptr, 1), 0) << "the first RESPONSE says RET_ERROR";
  EXPECT_EQ(log_count("syslog: USB(/ttyE1) ESP3 send RADIO (01:RET_ERROR)"), 1u);
  ASSERT_EQ(esp_test::telegrams.size(), 1u);
  EXPECT_EQ(esp_test::telegrams[0].sender, 0x01020304u);
  // The optional data carries the signal strength as a positive number: 2D is 45, hence -45 dBm.
  EXPECT_EQ(esp_test::telegrams[0].dbm, -45);
  ASSERT_NE(address_entry("01020304"), nullptr);
  EXPECT_EQ(wd.serial, 5u);
  EXPECT_EQ(wd.channel, 1);
  EXPECT_EQ(p->rx_rd, p->rx_wr) << "the second RESPONSE was dropped";
}

TEST_F(EspLink, AWaitOnASilentModuleEndsAfterAboutASecond) {
  int peer = -1;
  serial_interface* p = socket_port(IFACE_ESP3, peer);
  const auto start = std::chrono::steady_clock::now();
  // The peer socket stays open and silent, so the wait ends by its timeout and not by a closed
  // line.
  EXPECT_TRUE(read_esp3_response(p).empty());
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(ms, 900);
  EXPECT_LT(ms, 3000);
}

TEST_F(EspLink, Esp2StartUpReadsVersionAndBaseId) {
  fake_esp_module module(fake_esp_module::kind::esp2);
  serial_interface* p = module_port(module, IFACE_ESP2);
  const auto frames = module.frames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(to_hex(frames[0]), "A55AAB4B000000000000000000F6");
  EXPECT_EQ(to_hex(frames[1]).substr(0, 8), "A55AAB58");
  ASSERT_TRUE(p->version);
  EXPECT_EQ(*p->version, "TCM SW 2.6.0.1, API 2.6.0.1");
  EXPECT_EQ(base_at_change, std::vector<uint32_t>{0xFF801280u});
  EXPECT_FALSE(esp2_bus_gateway(p));
}

TEST_F(EspLink, Esp2SmallBaseIdGivesZeroForATransceiverAndABusBaseForTheFgw14) {
  struct {
    fake_esp_module::kind kind;
    uint8_t bus;
    const char* base;
    const char* version;
  } cases[] = {
      {fake_esp_module::kind::esp2, 0, "00000000", "TCM SW 2.6.0.1, API 2.6.0.1"},
      {fake_esp_module::kind::fgw14, 1, "0001A000", "FGW14, ID 1"},
      {fake_esp_module::kind::fgw14, 255, "00021F00", "FGW14, ID 255"},
  };
  for (const auto& c : cases) {
    // The cases share one fixture, so ports and devices of the previous round are removed here,
    // and the recording device has to be listed anew.
    reset();
    base_at_change.clear();
    auto* d = new device();
    d->_serial_change = record_base;
    internal_list_device(d, 41, 1);
    fake_esp_module module(c.kind);
    // Base ID and bus number are set before module_port() starts the module, so the first requests
    // already meet them.
    module.set_base_id(from_hex("00 00 00 FF"));
    module.set_bus_number(c.bus);
    serial_interface* p = module_port(module, IFACE_ESP2);
    EXPECT_EQ(id_hex(esp_base_id(p)), c.base) << c.version;
    ASSERT_TRUE(p->version) << c.version;
    EXPECT_EQ(*p->version, c.version);
    ASSERT_EQ(base_at_change.size(), 1u) << c.version;
    EXPECT_EQ(id_hex(esp_id_of_number(base_at_change[0])), c.base) << "the base ID is known when the devices hear";
    module.stop();
  }
}

TEST_F(EspLink, Esp2RelayedTelegramDuringAWaitIsDecodedAndDoesNotEndIt) {
  int peer = -1;
  serial_interface* p = socket_port(IFACE_ESP2, peer);
  // Both frames carry 8B. The first holds a whole radio telegram (07, four data bytes, sender
  // 0A0B0C0D, status 00) and must be decoded; the second, with 58, is the answer that ends the
  // wait.
  const std::string bytes = esp2_frame(0x8B, from_hex("07 01 02 03 08 0A 0B 0C 0D 00")) + esp2_frame(0x8B, "\x58");
  ASSERT_EQ(write(peer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  EXPECT_EQ(send_esp_command(p, {esp_id_of_number(0xFF801280)}, 1, ESP_SEND_4BS, 1, 2, 3, 0x08, 0), 1);
  ASSERT_EQ(esp_test::telegrams.size(), 1u);
  EXPECT_EQ(esp_test::telegrams[0].kind, ESP_KIND_4BS);
  EXPECT_EQ(esp_test::telegrams[0].sender, 0x0A0B0C0Du);
  // The relayed frame reaches the decoder as 0B, as if it had been received directly.
  EXPECT_EQ(esp_test::telegrams[0].type, 0x0B);
}

}  // namespace
