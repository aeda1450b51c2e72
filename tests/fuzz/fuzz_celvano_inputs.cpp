// Celvano family inputs from files: store lines loaded into every kind, the
// webcam configuration file read for every key, templates filled and cut,
// and page texts checked as formats.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "core/config.h"
#include "core/ini_file.h"
#include "logic/celvano_records.h"
#include "logic/families.h"
#include "logic/webcam_config.h"
#include "logic/webcam_format.h"
#include "logic/webcam_template.h"
#include "tests/support/store_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string dir = [] {
    char tmpl[] = "/dev/shm/qovd_fuzz_celvano_XXXXXX";
    return std::string(mkdtemp(tmpl)) + "/";
  }();
  const std::string text(reinterpret_cast<const char*>(data), size);

  // Store lines (each begins with a blank, as the loader requires).
  for (int32_t serial : {1, 1001, 2001, 3001, 4001}) {
    std::unique_ptr<device> d(add_celvano_device(91, serial, nullptr));
    if (!d) continue;
    d->type = 91;
    d->serial = serial;
    const std::string lines = " " + text;
    FILE* f = store_lines::open_text(lines);
    std::string line;
    d->_load_paramset(d.get(), f, &line, "2.13.1");
    std::fclose(f);
    log_unread_store_lines(91, serial);
    (void)store_lines::save(d.get());
    d->_delete_device(d.get());
  }

  // The configuration file.
  const std::string file = dir + "webcamconfig.ini";
  if (FILE* f = std::fopen(file.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  webcam_config_cache cache;
  for (uint16_t type : {1, 5, 99})
    for (const char* key : {"img", "ptz", "info"})
      for (int16_t number : {-1, 0, 1, 2}) (void)read_webcam_config_positions(file.c_str(), type, key, number, &cache);

  // Templates and formats.
  opt_text host = std::string("cam"), user = text.substr(0, 8), pass = text;
  opt_text options[5] = {text, std::nullopt, text.substr(size / 2), std::nullopt, std::string("x")};
  webcam_params p{&host, 80, &user, &pass, options};
  (void)webcam_commands(text, p);
  (void)subst_webcam_params(text, p, subst_mode::url, true);
  (void)printf_takes(text.c_str(), "ssssdds");
  return 0;
}
