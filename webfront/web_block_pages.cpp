// The text-block pages 10, 11, 13 and 14, the setup page (page 12) with the
// daemon's configuration file, and the device thumbnails of pages 10000 on.
#include <sys/stat.h>

#include <cstdio>

#include "core/sysroot.h"
#include "webfront/web_html.h"
#include "webfront/web_output.h"
#include "webfront/web_pages.h"
#include "webfront/web_settings.h"
#include "webfront/web_state.h"
#include "webfront/web_textblocks.h"

namespace {

// The configuration line as shown: the password part of a USERLOGIN
// "user:password" as asterisks.
std::string shown_config_line(const std::string& line) {
  size_t eq = line.find('=');
  if (eq == std::string::npos) return line;
  std::string key = line.substr(0, eq);
  while (!key.empty() && key.back() == ' ') key.pop_back();
  if (key != "USERLOGIN") return line;
  size_t colon = line.find(':', eq);
  if (colon == std::string::npos || colon + 1 >= line.size() || line[colon + 1] == '\n') return line;
  return line.substr(0, colon + 1) + "****" + (line.back() == '\n' ? "\n" : "");
}

}  // namespace

void show_block_page(int page) {
  const web_request& r = web.req;
  const std::string path = html(r.path);
  write_header_set(HS_PAGE_200);
  switch (page) {
    case 10:
      print_block(7, r.sid, path.c_str());
      break;
    case 11:
      print_block(11, r.sid);
      break;
    case 13: {
      const int lines = static_cast<int>(setting_num(P_TERMINALLINES));
      print_block(10, r.sid, lines, html(setting(P_DEVLOGFILE)).c_str(), lines);
      break;
    }
    case 14:
      print_block(2, r.sid, path.c_str(), path.c_str(), path.c_str());
      break;
  }
}

void show_setup_page() {
  const web_request& r = web.req;
  const std::string path = html(r.path);
  write_header_set(HS_PAGE_200);
  print_block(33, r.sid, path.c_str());
  if (r.full_rights) {
    if (FILE* f = std::fopen((web.daemon.rootdir + "qovd.ini").c_str(), "r")) {
      // Whole lines (read in pieces of 255 bytes), so that the mask sees the key.
      std::string line;
      char piece[256];
      while (std::fgets(piece, sizeof piece, f)) {
        line += piece;
        if (line.back() != '\n' && !std::feof(f)) continue;
        out_text(html(shown_config_line(line)));
        line.clear();
      }
      if (!line.empty()) out_text(html(shown_config_line(line)));
      std::fclose(f);
    }
  }
  print_block(34, r.sid, path.c_str(), path.c_str());
}

std::string get_device_image_path(const std::string& list_file, uint16_t index) {
  std::string folder, name, line;
  if (FILE* f = std::fopen(list_file.c_str(), "r")) {
    for (int i = 0; i <= index + 1 && read_kept_line(f, line, 100); i++) {
      if (i == 0) folder = line;
      if (i == index + 1) name = line;
    }
    std::fclose(f);
  }
  if (folder.empty()) folder = sys_path("/www/config/img/devices/50/");
  // Names from the list stay inside the folder.
  if (name.find('/') != std::string::npos || name == "..") name.clear();
  struct stat st;
  if (!name.empty() && stat((folder + name + ".png").c_str(), &st) == 0) return folder + name + ".png";
  return folder + "unknown_device_thumb.png";
}
