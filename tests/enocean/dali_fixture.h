// Fixture of the DALI tests: the ESP fixture's root, ports and recorders,
// no bus records, a stand-in controller registered as the event receiver,
// lamps made through the factory, and gateway answers as the receive
// classification hands them on.
#pragma once
#include <chrono>
#include <string>
#include <vector>

#include "enocean/dali_bus.h"
#include "enocean/dali_device.h"
#include "registry/rpc_receivers.h"
#include "tests/enocean/esp_fixture.h"
#include "tests/harness/daemon_harness.h"
#include "tests/harness/fake_ccu.h"

class DaliTest : public EspTest {
 protected:
  static constexpr uint32_t GATEWAY = 0x01020304;
  qovtest::FakeCcu ccu;

  void SetUp() override {
    EspTest::SetUp();
    reset_dali();
    // Answers reach the DALI family itself here.
    esp_telegram_receivers = esp_family_receivers();
    ASSERT_TRUE(ccu.start());
    update_init(ccu.url(qovtest::CcuProcess::System).c_str(), "sys-id");
  }
  void TearDown() override {
    init_list.clear();
    reset_dali();
    EspTest::TearDown();
  }
  static void reset_dali() {
    while (dalibus) {
      dali_bus* next = dalibus->next;
      delete dalibus;
      dalibus = next;
    }
    block_query = 1;
    update_dalibus = false;
    dev_created = false;
    dali_send_free = true;
  }
  static uint32_t gw() { return esp_id_of_number(GATEWAY); }

  // A lamp through the factory, bound to the gateway and the port.
  static dali_device* lamp(int32_t number, uint32_t flags, std::vector<uint8_t> ids, const char* tty = "ttyE0",
                           const char* options = nullptr) {
    dali_device* d = as_dali(internal_add_device(39, number, nullptr, 0, nullptr, options));
    if (!d) return nullptr;
    d->code = gw();
    d->flags = flags;
    std::snprintf(d->iface_name, sizeof d->iface_name, "%s", tty);
    for (size_t i = 0; i < ids.size() && i < 4; i++) d->id[i] = ids[i];
    _sync_dali_paramsets(d, 99, 0);
    return d;
  }
  // The frames waiting in a bus's ring, oldest first.
  static std::vector<uint16_t> ring(const dali_bus* b) {
    std::vector<uint16_t> out;
    for (uint8_t i = b->rd; i != b->wr; i = static_cast<uint8_t>((i + 1) & 63)) out.push_back(b->frames[i]);
    return out;
  }
  // A gateway answer to a frame: return code and backward frame.
  static int answer(serial_interface* p, uint16_t frame, uint8_t retcode, uint8_t value, int dbm = -50,
                    uint32_t gateway = GATEWAY) {
    const uint8_t data[8] = {0x0A, 0x50, 0x00, 0x47, static_cast<uint8_t>(frame >> 8), static_cast<uint8_t>(frame),
                             retcode, value};
    return process_dali_esp_received(p, esp_id_of_number(gateway), 8, data, dbm);
  }
  // "ADDRESS.NAME=value" of the events received for addresses that begin with the prefix.
  std::vector<std::string> events(const std::string& prefix = "QOV39") const {
    std::vector<std::string> out;
    for (const auto& r : ccu.events())
      if (r.event.address.rfind(prefix, 0) == 0)
        out.push_back(r.event.address + "." + r.event.datapoint + "=" + qovtest::describe(r.event.value));
    return out;
  }
  bool wait_events(size_t n, int timeout_ms = 3000) const {
    return qovtest::wait_until([&] { return events().size() >= n; }, timeout_ms);
  }
  static std::string value(device* d, int16_t channel, const char* name) {
    char out[64];
    return _get_dali_parameter(d, channel, name, out, sizeof out);
  }
};
