// Alpha2 answers of any shape: the first byte chooses between an HTTP answer
// turned into compact lines (then read back) and compact lines read as they
// are; the result is applied to a controller and two devices. Nothing may
// crash, and the lines written never hold a line of their own inside a field.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "gateways/alpha2_controller.h"
#include "gateways/alpha2_device.h"
#include "gateways/gateways.h"
#include "registry/device.h"
#include "registry/events.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

const std::string& result_path() {
  static const std::string path = [] {
    char tmpl[] = "/dev/shm/fuzz_alpha2_XXXXXX";
    const int fd = mkstemp(tmpl);
    if (fd >= 0) close(fd);
    return std::string(tmpl);
  }();
  return path;
}

void setup_once() {
  static bool done = false;
  if (done) return;
  done = true;
  for (int32_t n : {1, 1001}) {
    alpha2_device* d = alpha2_of(internal_add_device(ALPHA2_TYPE, n, nullptr, 0, nullptr, nullptr));
    check(d != nullptr);
    d->address = "h";
    d->heat_area = n == 1 ? 1 : 3;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  setup_once();
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string lines;
  if (data[0] & 1) {
    lines = text;
  } else {
    lines = alpha2_compact_lines("h", 80, "HTTP/1.1 200 OK\r\n\r\n" + text);
    // Every line starts with one of the line letters.
    for (size_t at = 0; at < lines.size(); at = lines.find('\n', at) + 1)
      check(std::string("APMNSVRH").find(lines[at]) != std::string::npos);
  }
  alpha2_adr_hash("h", 80, 0);
  FILE* f = std::fopen(result_path().c_str(), "w");
  if (!f) return 0;
  std::fwrite(lines.data(), 1, lines.size(), f);
  std::fclose(f);
  alpha2_read_query_result(result_path().c_str());
  if (alpha2_controller* c = alpha2_adr_hash("h", 80, 1)) {
    alpha2_set_xml_value(c, 1, "T_ACTUAL", "20.0");
    (void)alpha2_change_document(*c);
  }
  rpc_events.clear();
  return 0;
}
