// A stand-in Alpha2 heating controller on loopback: it serves
// /data/static.xml (by default two heat areas) and records every POST to
// /data/changes.xml, answering it with ERRORNUMBER 0; every connection is
// closed after its answer.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "tests/harness/fake_http_peer.h"

namespace qovtest {

class fake_alpha2 {
 public:
  fake_alpha2();
  bool ok() const { return peer_.ok(); }
  uint16_t port() const { return peer_.port(); }

  // The document served as static.xml.
  void set_static(std::string xml);
  // The answer to a change document.
  void set_change_answer(std::string xml);
  // Bodies of the change documents received so far.
  std::vector<std::string> changes() const;
  size_t queries() const { return peer_.count("GET", "/data/static.xml"); }
  const fake_http_peer& peer() const { return peer_; }

  // static.xml of a controller with the ID and MAC given and two heat areas:
  // 1 "Living, room" (T_ACTUAL 21.5, T_TARGET 22.0) and 2 "Bath" (19.0, 20.0).
  static std::string two_areas(const std::string& id = "ALPHA2-TEST", const std::string& mac = "00:0A:14:1E:28:32",
                               const std::string& t_target_1 = "22.0");

 private:
  std::string answer(const http_request_seen& r);

  mutable std::mutex mu_;
  std::string static_ = two_areas();
  std::string change_answer_ =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Devices><Device><COMMANDRESPONSE><ERRORNUMBER>0</ERRORNUMBER>"
      "</COMMANDRESPONSE></Device></Devices>";
  std::vector<std::string> changes_;
  fake_http_peer peer_;
};

}  // namespace qovtest
