// qov sensor frames through the real receive routing: which devices take
// each line of a table (house codes shared by valves, thermostat and
// contact, the valves' broadcast address, HMS100 sensors that take every
// house code or learn a new one, a sensor kind, a port binding, a mode that
// takes nothing), also after codes, modes, the store and the list changed.
// The same script runs once through the family's index and once through
// the walk that offers every line to every device: both give the same
// takers, in list order, and the same events.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "registry/receive_routing.h"
#include "tests/stick/qov_fixture.h"

namespace {

using qov_test::QovTest;
using V = std::vector<std::string>;

// One step: an optional change of the devices, then a line (without the
// stick's RSSI digits) and the devices that take it, in list order.
struct step {
  std::function<void()> change;
  const char* line;
  V takers;
};

class QovRouting : public QovTest {
 protected:
  // The addresses of the devices that got RSSI_PEER since the last call.
  static V takers_of(const V& evs) {
    V out;
    for (const std::string& e : evs)
      if (e.find(":0.RSSI_PEER=") != std::string::npos) out.push_back(e.substr(0, e.find(':')));
    return out;
  }

  static void load_em(int serial, const char* code) {
    const std::string lines = std::string("12 3 5 17 75 '") + code + "' '' 2\n";
    device* d = internal_find_device(6, serial);
    FILE* f = fmemopen(const_cast<char*>(lines.data()), lines.size(), "r");
    std::string line;
    d->_load_paramset(d, f, &line, "2.13.1");
    std::fclose(f);
  }

  // The devices and the script; every event the lines queued, in order.
  V run(bool indexed) {
    clear_devices();
    qov_test::clock_now = qov_test::T0;
    std::srand(1);  // the thermostat's next clock synchronisation
    taken();
    const routing_receivers installed = line_receivers;
    if (!indexed) line_receivers.stick_line = nullptr;
    stick->stick_state |= STICK_RSSI;

    make(6, 1, "1");                          // EM1000, code 0101
    set(make(6, 2), 1, "CODE", "0205");
    set(make(7, 1), 1, "CODE", "1A2B01");     // valve 1 of house code 1A2B
    set(make(7, 2), 1, "CODE", "1A2B02");     // valve 2
    set(make(8, 1), 1, "CODE", "1A2B");       // their thermostat
    set(make(9, 1), 1, "CODE", "1A2B");       // the driver sends only
    set(make(10, 1), 1, "CODE", "1A2B03");    // a window contact
    set(make(12, 1), 1, "CODE", "1234");      // TF, its own house code
    device* any = make(12, 2);
    set(any, 1, "CODE", "5678");
    set(any, 1, "MODE", "1");                 // TF, every house code
    device* learner = make(13, 3);
    set(learner, 1, "CODE", "9999");
    set(learner, 1, "LEARN", "1");            // T, waits for a new battery
    set(make(13, 7), 1, "CODE", "5555");      // T, already on the new code
    set(make(14, 4), 1, "CODE", "1234");      // water detector, same house code
    device* set_states = make(12, 5);
    set(set_states, 1, "CODE", "1234");
    set(set_states, 1, "MODE", "2");          // SET_STATES takes nothing
    device* bound = make(12, 6);
    set(bound, 1, "CODE", "1234");
    set(bound, 1, "DEVICE", "ttyUSB9");       // another port
    set(make(27, 1), 1, "CODE", "12345678");  // ESA

    const std::vector<step> script = {
        {nullptr, "E010101000A0005000A", {"QOV0600001"}},
        {nullptr, "E020501000A0005000A", {"QOV0600002"}},
        {nullptr, "E030901000A0005000A", {}},
        {nullptr, "T1A2B01A600", {"QOV0700001", "QOV0800001"}},
        {nullptr, "T1A2B00A680", {"QOV0700001", "QOV0700002", "QOV0800001"}},
        {nullptr, "T1A2B0381", {"QOV1000001"}},
        {nullptr, "T1A2B03816A", {"QOV0800001", "QOV1000001"}},
        {nullptr, "T1A2B41692A", {"QOV0800001"}},
        {nullptr, "T3A2B01A600", {}},
        {nullptr, "T1A2B", {}},
        {nullptr, "H123400153255", {"QOV1200001", "QOV1200002"}},
        {nullptr, "H432100153255", {"QOV1200002"}},
        {nullptr, "H1234020105", {"QOV1400004"}},
        {nullptr, "H555501153255", {"QOV1300007"}},
        {nullptr, "H999901153255", {"QOV1300003"}},
        // A new battery: the learning sensor takes the frame and the code.
        {nullptr, "H555541153255", {"QOV1300003", "QOV1300007"}},
        {nullptr, "H555501153255", {"QOV1300003", "QOV1300007"}},
        {nullptr, "H999941153255", {}},
        {nullptr, "S0512345678000000640002000010000C", {"QOV2700001"}},
        {nullptr, "S0587654321000000640002000010000C", {}},
        {nullptr, "F1234AB0011", {}},
        {nullptr, "H12", {}},
        // A written code, mode and port binding.
        {[] { set(internal_find_device(6, 2), 1, "CODE", "0206"); }, "E020501000A0005000A", {}},
        {nullptr, "E020602000A0005000A", {"QOV0600002"}},
        {[] { set(internal_find_device(12, 1), 1, "MODE", "1"); }, "H432100153255", {"QOV1200001", "QOV1200002"}},
        {[] { set(internal_find_device(12, 2), 1, "MODE", "0"); }, "H432100153255", {"QOV1200001"}},
        {nullptr, "H567800153255", {"QOV1200001", "QOV1200002"}},
        {[] { set(internal_find_device(12, 6), 1, "DEVICE", ""); }, "H123400153255",
         {"QOV1200001", "QOV1200006"}},
        {[] { set(internal_find_device(12, 5), 1, "MODE", "0"); }, "H123400153255",
         {"QOV1200001", "QOV1200005", "QOV1200006"}},
        // A deleted device takes nothing; a new one (made, then given its code
        // by the store) takes its frames.
        {[] { internal_delete_device(6, 1); }, "E010102000A0005000A", {}},
        {[] { make(6, 3); }, "E020703000A0005000A", {}},
        {[] { load_em(3, "0207"); }, "E020703000A0005000A", {"QOV0600003"}},
        {[] { internal_delete_device(13, 3); }, "H555501153255", {"QOV1300007"}},
    };
    V trace;
    for (const step& s : script) {
      if (s.change) s.change();
      taken();
      const std::string line = std::string(s.line) + "3C";
      const int n = process_usb_received(line.c_str(), stick);
      const V evs = taken();
      EXPECT_EQ(takers_of(evs), s.takers) << s.line << (indexed ? " through the index" : " through the walk");
      EXPECT_EQ(n, static_cast<int>(s.takers.size())) << s.line;
      trace.push_back(std::string(s.line) + " -> " + std::to_string(n));
      trace.insert(trace.end(), evs.begin(), evs.end());
      qov_test::clock_now += 60;
    }
    line_receivers = installed;
    return trace;
  }
};

TEST_F(QovRouting, EveryDeviceThatMatchesTakesTheLineThroughTheIndexAsThroughTheWalk) {
  ASSERT_NE(line_receivers.stick_line, nullptr) << "the family's receiver is installed";
  const V indexed = run(true);
  const V walked = run(false);
  EXPECT_EQ(indexed, walked);
}

}  // namespace
