// The stand-in Alpha2 controller.
#include "tests/harness/fake_alpha2.h"

namespace qovtest {

// The handler captures this and uses mu_, static_, change_answer_ and changes_. peer_ is declared
// after them, so they are built before it and destroyed after it; keep that order.
fake_alpha2::fake_alpha2() : peer_([this](const http_request_seen& r) { return answer(r); }) {}

void fake_alpha2::set_static(std::string xml) {
  std::lock_guard<std::mutex> lock(mu_);
  static_ = std::move(xml);
}

void fake_alpha2::set_change_answer(std::string xml) {
  std::lock_guard<std::mutex> lock(mu_);
  change_answer_ = std::move(xml);
}

std::vector<std::string> fake_alpha2::changes() const {
  // The list is copied under the lock, so a test can walk through it while further changes come
  // in.
  std::lock_guard<std::mutex> lock(mu_);
  return changes_;
}

std::string fake_alpha2::answer(const http_request_seen& r) {
  std::lock_guard<std::mutex> lock(mu_);
  if (r.method == "GET" && r.path == "/data/static.xml") return fake_http_peer::reply(static_);
  if (r.method == "POST" && r.path == "/data/changes.xml") {
    // The body is stored before the reply is returned, so a client that has its answer finds the
    // change in changes(). Method and path must match exactly; other requests get the 404 below.
    changes_.push_back(r.body);
    return fake_http_peer::reply(change_answer_);
  }
  return "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
}

// The arguments are inserted without escaping, so they must be valid XML text. Area 2 carries only
// name, actual and target temperature, which exercises a reader with elements that are absent.
std::string fake_alpha2::two_areas(const std::string& id, const std::string& mac, const std::string& t_target_1) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Devices>\n<Device>\n<ID>" + id +
         "</ID>\n<COOLING>0</COOLING>\n<NETWORK><MAC>" + mac +
         "</MAC></NETWORK>\n<ECO_INPUT_STATE>1</ECO_INPUT_STATE>\n<T_HEAT_VACATION>16.5</T_HEAT_VACATION>\n"
         "<PUMP_OUTPUT><PUMP_ISACTIVE>1</PUMP_ISACTIVE></PUMP_OUTPUT>\n"
         "<VACATION><VACATION_STATE>0</VACATION_STATE><START_DATE>2023-02-01</START_DATE>"
         "<END_DATE>2023-02-05</END_DATE></VACATION>\n"
         "<HEATAREA nr=\"1\"><HEATAREA_NAME>Living, room</HEATAREA_NAME><HEATAREA_MODE>1</HEATAREA_MODE>"
         "<T_ACTUAL>21.5</T_ACTUAL><T_TARGET>" + t_target_1 + "</T_TARGET><T_HEAT_DAY>21.0</T_HEAT_DAY>"
         "<T_HEAT_NIGHT>19.0</T_HEAT_NIGHT><PARTY>0</PARTY></HEATAREA>\n"
         "<HEATAREA nr=\"2\"><HEATAREA_NAME>Bath</HEATAREA_NAME><T_ACTUAL>19.0</T_ACTUAL><T_TARGET>20.0</T_TARGET>"
         "</HEATAREA>\n"
         "<HEATCTRL nr=\"1\"><HEATAREA_NR>1</HEATAREA_NR><ACTOR_PERCENT>40</ACTOR_PERCENT>"
         "<HEATCTRL_STATE>1</HEATCTRL_STATE></HEATCTRL>\n"
         "<IODEVICE nr=\"1\"><HEATAREA_NR>1</HEATAREA_NR><IODEVICE_TYPE>1</IODEVICE_TYPE><BATTERY>3</BATTERY>"
         "<IODEVICE_COMERROR>0</IODEVICE_COMERROR></IODEVICE>\n"
         "</Device>\n</Devices>\n";
}

}  // namespace qovtest
