// The base device list <rootdir>devicelist.inc, its image list for the web
// front end, and the HTML-encoded send used with its labels.
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "core/sysroot.h"
#include "core/sysvalues.h"
#include "core/thfile.h"

std::vector<basedevice_row> basedevice;
uint16_t basedevice_max = 0;
static const char* const kDefaultThumbdir = "/www/config/img/devices/50/";
std::string basedevice_thumbdir = kDefaultThumbdir;

namespace {
// Blanks here are ASCII blanks and control characters only, so that labels
// keep their UTF-8 letters.
bool blank(char c) { return static_cast<unsigned char>(c) <= ' '; }

struct list_line {
  std::vector<std::string> words;  // every word of the line
  std::string rest;                // from the third word on, trailing blanks removed
};

// A line that counts: it starts (after blanks) with a letter A to Z.
bool split_line(const std::string& raw, list_line& out) {
  size_t i = 0;
  while (i < raw.size() && blank(raw[i])) i++;
  if (i >= raw.size() || raw[i] < 'A' || raw[i] > 'Z') return false;
  out = list_line();
  while (i < raw.size()) {
    size_t b = i;
    while (i < raw.size() && !blank(raw[i])) i++;
    if (out.words.size() == 2) {
      out.rest = raw.substr(b);
      while (!out.rest.empty() && blank(out.rest.back())) out.rest.pop_back();
    }
    out.words.push_back(raw.substr(b, i - b));
    while (i < raw.size() && blank(raw[i])) i++;
  }
  return true;
}

bool for_each_entry(const char* path, const std::function<void(list_line&)>& fn) {
  return read_file_lines(path, [&](std::string& line) {
    if (line.size() > 199) line.resize(199);
    list_line l;
    if (split_line(line, l)) fn(l);
    return true;
  });
}
}  // namespace

void init_devicelist(const char* path) {
  ddprintf("init_devicelist(%s) old_max(%d)\n", path ? path : "", basedevice_max);
  FILE* probe = path ? std::fopen(path, "r") : nullptr;
  if (!probe) {
    write_syslog(3, "fopen(%s) %s", path ? path : "", std::strerror(errno));
    return;
  }
  std::fclose(probe);
  basedevice.clear();
  basedevice_max = 0;
  basedevice_thumbdir = kDefaultThumbdir;

  int16_t line_no = 0;
  for_each_entry(path, [&](list_line& l) {
    line_no++;
    if (l.words[0] == "CFG_THUMBDIR") {
      if (l.words.size() >= 2) {
        basedevice_thumbdir = l.words[1];
        if (basedevice_thumbdir.back() != '/') basedevice_thumbdir += '/';
        ddprintf("found CFG_THUMBDIR[%hd] '%s'\n", line_no, basedevice_thumbdir.c_str());
      }
      return;
    }
    if (l.words.size() >= 3) basedevice.push_back({l.words[0], l.rest, l.words[1]});
  });
  if (basedevice.size() > UINT16_MAX) basedevice.resize(UINT16_MAX);
  basedevice_max = static_cast<uint16_t>(basedevice.size());
  if (basedevice.empty()) {
    write_syslog(3, "read_devicelist(%s) - no devices found!", path);
    return;
  }

  std::string images = sys_path("/var/cache/qovd_devimages.ini");
  FILE* f = std::fopen(images.c_str(), "wb");
  if (!f) return;
  // The folder is a place in the controller's file system (a fixed path
  // like the default one), written as the front end finds it.
  std::fprintf(f, "%s\n", sys_path(basedevice_thumbdir).c_str());
  for (const auto& row : basedevice) std::fprintf(f, "%s\n", row.image.c_str());
  std::fclose(f);
}

int get_dev_id(const char* type_name) {
  if (!type_name) return -1;
  ddprintf("get_dev_id(%s)\n", type_name);
  for (size_t i = 0; i < basedevice.size(); i++)
    if (basedevice[i].type == type_name) return static_cast<int>(i);
  return -1;
}

void send_encode(int sock, const char* text, int length) {
  if (!text || length < 1) return;
  std::string out;
  auto flush = [&] {
    if (!out.empty()) (void)::send(sock, out.data(), out.size(), MSG_NOSIGNAL);
    out.clear();
  };
  for (int i = 0; i < length; i++) {
    switch (text[i]) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      default: out += text[i];
    }
    if (out.size() > 490) flush();
  }
  flush();
}
