// The in-memory interface list and its file InterfacesList.xml.
//
// Texts are kept as they stand in the file: the reader decodes no entities and
// the writer encodes none, so a file read and written again is unchanged.
#include "core/ccu_interfaces.h"

#include "core/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "core/sysroot.h"

// Holds the controller's interfaces in one global vector and converts it from and to XML by plain
// text search. parse_interfaces cuts out each block and takes its url apart; the add, delete and
// lookup functions then work by name, and write_interfaces renders the result. Only name, url and
// info reach the file, so the other fields have to agree with url. Names stay unique because each
// append is preceded by a name_in_list check.
std::vector<ccu_interface> interface_list;

std::optional<std::string> get_xml_tag(std::string_view text, std::string_view tag) {
  // The tag must stand exactly like this; an opening tag with attributes is not found.
  std::string open = "<" + std::string(tag) + ">";
  std::string close = "</" + std::string(tag) + ">";
  size_t b = text.find(open);
  if (b == std::string_view::npos) return std::nullopt;
  b += open.size();
  size_t e = text.find(close, b);
  // With e == b the element is empty, as in <info></info>, and counts as missing.
  if (e == std::string_view::npos || e == b) return std::nullopt;
  return std::string(text.substr(b, e - b));
}

std::optional<std::string> get_xml_tag(const char* text, const char* tag) {
  // A string_view must not be built from a null pointer, so this check comes first.
  if (!text || !tag) return std::nullopt;
  return get_xml_tag(std::string_view(text), std::string_view(tag));
}

// Splits entry.url into proto, host, port and path.
static void split_url(ccu_interface& e) {
  size_t sep = e.url.find("://");
  // Without a scheme all parts keep their defaults; only url is filled.
  if (sep == std::string::npos) return;
  e.proto = e.url.substr(0, sep);
  std::string rest = e.url.substr(sep + 3);
  size_t colon = rest.find(':');
  if (colon != std::string::npos) {
    e.host = rest.substr(0, colon);
    size_t p = colon + 1, digits = p;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') digits++;
    // Without digits behind the colon the port is 0. Only the low 16 bits are kept, so 70000 would
    // become 4464.
    e.port = static_cast<uint16_t>(std::strtoul(rest.substr(p, digits - p).c_str(), nullptr, 10));
    e.path = rest.substr(digits);
    return;
  }
  size_t slash = rest.find('/');
  if (slash != std::string::npos) {
    e.host = rest.substr(0, slash);
    e.path = rest.substr(slash + 1);
    return;
  }
  e.host = rest;
}

static bool name_in_list(const std::string& name) {
  for (const auto& e : interface_list)
    if (e.name == name) return true;
  return false;
}

void parse_interfaces(const char* path) {
  // Cleared before anything can fail, so a null path, a missing file or a read error leaves an
  // empty list and not the old entries.
  interface_list.clear();
  if (!path) return;
  FILE* f = std::fopen(path, "rb");
  if (!f) {
    ddprintf("error fopen(%s) %s\n", path, std::strerror(errno));
    return;
  }
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  // Has to be asked before fclose, after which the stream is gone. A file read only in part is not
  // parsed at all.
  bool failed = std::ferror(f);
  std::fclose(f);
  if (failed) return;

  size_t pos = 0;
  for (;;) {
    size_t b = text.find("<ipc>", pos);
    if (b == std::string::npos) break;
    size_t e = text.find("</ipc>", b);
    // A block without its end stops the parse; the entries found so far stay.
    if (e == std::string::npos) break;
    // Limits the tag search to this entry, so that a missing tag is not taken from the next one.
    // The view points into text, which must not change inside the loop.
    std::string_view block(text.data() + b, e - b);
    pos = e + 6;

    ccu_interface entry;
    auto name = get_xml_tag(block, "name");
    auto url = get_xml_tag(block, "url");
    auto info = get_xml_tag(block, "info");
    if (url) {
      entry.url = *url;
      split_url(entry);
    }
    if (info) entry.info = *info;
    ddprintf("found interface(%s) url(%s) info(%s) : proto(%s) host(%s) port(%d) path(%s)\n",
             name ? name->c_str() : "", entry.url.c_str(), entry.info.c_str(), entry.proto.c_str(),
             entry.host.c_str(), entry.port, entry.path ? entry.path->c_str() : "");
    // Of several entries with the same name the first wins; one without a name is logged above but
    // not kept.
    if (!name || name_in_list(*name)) continue;
    entry.name = *name;
    interface_list.push_back(std::move(entry));
  }
}

// The file text exactly as the controller writes it.
static std::string interfaces_text(const char* path) {
  std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\" ?> \n<interfaces v=\"1.0\">\n";
  int number = 0;
  for (const auto& e : interface_list) {
    out += "\t<ipc>\n";
    out += "\t \t<name>" + e.name + "</name>\n";
    out += "\t \t<url>" + e.url + "</url> \n";
    out += "\t \t<info>" + e.info + "</info> \n";
    out += "\t</ipc>\n";
    write_syslog(6, "write interface(%d) '%s' to %s", ++number, e.name.c_str(), path);
  }
  out += "</interfaces>\n";
  return out;
}

// The file is either the old one or the whole new one.
static bool replace_file(const char* path, const std::string& text) {
  if (replace_file_contents(path, text)) return true;
  // Reports the errno left by the failed replacement, so no other call may come in between.
  write_syslog(3, "write_interfaces(%s) %s", path, std::strerror(errno));
  return false;
}

void write_interfaces(const char* path) {
  if (!path) return;
  if (interface_list.empty()) {
    std::remove(path);
    write_syslog(6, "no interfaces, remove(%s)", path);
  } else if (!replace_file(path, interfaces_text(path))) {
    return;
  }
  // Reached after a removal or a successful write. A failed write returns earlier and leaves the
  // cache in place along with the old file.
  std::string cache = sys_path("/var/tmp/api_ipc.cache");
  if (::access(cache.c_str(), F_OK) == 0) std::remove(cache.c_str());
}

static bool empty(const char* s) { return !s || !*s; }

int add_interface(const char* name, const char* proto, const char* host, uint32_t port, const char* path,
                  const char* info) {
  // A missing path or a port of 0 is no reason to refuse, unlike the four texts tested here.
  if (empty(name) || empty(proto) || empty(host) || empty(info)) return 0;
  ccu_interface e;
  e.name = name;
  e.proto = proto;
  e.host = host;
  e.info = info;
  e.port = static_cast<uint16_t>(port);
  e.url = e.proto + "://" + e.host;
  if (port != 0) e.url += ":" + std::to_string(port);
  if (path) {
    e.path = path;
    e.url += path;
  }
  if (name_in_list(e.name)) return 0;
  interface_list.push_back(std::move(e));
  write_syslog(6, "add interface '%s'", name);
  return 1;
}

// The record is stored as it is and url is not rebuilt from its parts, so the caller has to fill
// url for the file.
int add_interface_list(const ccu_interface& entry) {
  // The record cannot tell a missing name from an empty one; both are refused.
  if (entry.name.empty() || name_in_list(entry.name)) return 0;
  interface_list.push_back(entry);
  return 1;
}

int del_interface_list(const char* name) {
  if (empty(name)) return 0;
  for (auto it = interface_list.begin(); it != interface_list.end(); ++it) {
    if (it->name != name) continue;
    // erase invalidates the iterator, so the loop must not go on; as names are unique, one removal
    // is enough.
    interface_list.erase(it);
    write_syslog(6, "del interface '%s'", name);
    return 1;
  }
  return 0;
}

// The pointer leads into the vector and holds only until the list is next changed or parsed again.
ccu_interface* scan_interface_list(const char* name) {
  if (empty(name)) return nullptr;
  for (auto& e : interface_list)
    if (e.name == name) return &e;
  return nullptr;
}
