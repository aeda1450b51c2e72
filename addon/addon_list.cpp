#include "addon/addon_list.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/file_replace.h"
#include "core/sysroot.h"

namespace {

// Blanks and control characters separate words; every other byte, also those
// from 0x80 up (other add-ons may use UTF-8), is visible and kept.
bool is_space(char c) { return static_cast<unsigned char>(c) <= ' '; }

size_t skip_space(std::string_view s, size_t i) {
  while (i < s.size() && is_space(s[i])) ++i;
  return i;
}

// Position just past the value that opens at s[open] == '{', or s.size()
// when the value is not closed.
size_t skip_braced_value(std::string_view s, size_t open) {
  int depth = 0;
  for (size_t i = open; i < s.size(); ++i) {
    if (s[i] == '{') {
      ++depth;
    } else if (s[i] == '}' && --depth == 0) {
      return i + 1;
    }
  }
  return s.size();
}

}  // namespace

std::string compact_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (!is_space(text[i])) {
      out += text[i++];
      continue;
    }
    i = skip_space(text, i);
    if (i < text.size() && text[i] != '}' && !out.empty() && out.back() != '{') out += ' ';
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::optional<std::string> read_compacted_file(const char* path, bool regular_only) {
  if (!path) return std::string();
  // Opened without blocking: a FIFO at the path must not hang the run.
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat st {};
  if (fd >= 0 && regular_only && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    close(fd);
    std::fprintf(stderr, "ERR: open(%s) not a regular file\n", path);
    return std::nullopt;
  }
  FILE* f = fd >= 0 ? fdopen(fd, "rb") : nullptr;
  if (!f) {
    std::fprintf(stderr, "ERR: open(%s) %s\n", path, std::strerror(errno));
    if (fd >= 0) close(fd);
    return std::nullopt;
  }
  long length = std::fseek(f, 0, SEEK_END) == 0 ? std::ftell(f) : -1;
  std::rewind(f);
  // Read in pieces up to the length found, so that a length that is not a
  // plain file's (a directory's, say) costs no huge buffer.
  std::string data;
  char buf[65536];
  while (length >= 0 && data.size() < static_cast<size_t>(length)) {
    size_t want = std::min(sizeof buf, static_cast<size_t>(length) - data.size());
    size_t got = std::fread(buf, 1, want, f);
    if (got == 0) break;
    data.append(buf, got);
  }
  std::fclose(f);
  if (length < 0 || data.size() != static_cast<size_t>(length)) {
    std::fprintf(stderr, "ERR: read(%s) len(%d)\n", path, static_cast<int>(data.size()));
    return std::nullopt;
  }
  return compact_text(data);
}

bool delete_addon_entry(std::string& list, std::string_view id) {
  std::string_view s(list);
  size_t i = skip_space(s, 0);
  while (i < s.size()) {
    size_t key_start = i;
    while (i < s.size() && !is_space(s[i]) && s[i] != '{') ++i;
    std::string_view key = s.substr(key_start, i - key_start);
    i = skip_space(s, i);
    if (i >= s.size() || s[i] != '{') continue;  // a word, not an entry
    i = skip_space(s, skip_braced_value(s, i));
    if (key == id) {
      std::printf("del(%.*s)\n", static_cast<int>(key.size()), key.data());
      list.erase(key_start, i - key_start);
      return true;
    }
  }
  return false;
}

void append_addon_entry(std::string& list, std::string_view id, std::string_view content) {
  if (!list.empty() && !is_space(list.back())) list += ' ';
  list.append(id);
  list += ' ';
  list.append(content);
  std::printf("set(%.*s)\n", static_cast<int>(id.size()), id.data());
}

bool valid_addon_id(std::string_view id) {
  if (id.empty()) return false;
  for (char c : id) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u <= ' ' || u == 0x7f || c == '{' || c == '}') return false;
  }
  return true;
}

bool braces_balanced(std::string_view text) {
  long depth = 0;
  for (char c : text) {
    if (c == '{') depth++;
    if (c == '}' && --depth < 0) return false;
  }
  return depth == 0;
}

int rewrite_addon_list(const char* id, const char* descr_path) {
  // An id with blanks or braces would leave an entry that swallows the ones
  // after it.
  if (!id || !valid_addon_id(id)) {
    std::fprintf(stderr, "ERR: id(%s) must be a word without blanks, braces or control characters\n",
                 id ? id : "");
    return 1;
  }
  std::optional<std::string> descr = read_compacted_file(descr_path, true);
  if (!descr) return 1;
  if (!braces_balanced(*descr)) {
    std::fprintf(stderr, "ERR: descr(%s) braces do not match\n", descr_path);
    return 1;
  }
  std::string list_path = sys_path(addon_list_file);
  std::optional<std::string> list = read_compacted_file(list_path.c_str(), false);
  if (!list) return 1;

  delete_addon_entry(*list, id);
  if (!descr->empty()) append_addon_entry(*list, id, *descr);
  while (!list->empty() && list->back() == ' ') list->pop_back();
  std::fflush(stdout);
  return replace_file_contents(list_path, *list, 0, false, true) ? 0 : 1;
}
