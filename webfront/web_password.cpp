/*
 * Checks a password against the first line of a file, which holds either a crypt hash beginning
 * with '$' or the hex text scramble_password makes. password_file_accepts picks the form by the
 * first character, and both ways end in same_secret. Unscrambling works because xor with the same
 * position key a second time gives the byte back.
 */
#include "webfront/web_password.h"

#include <crypt.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "core/strutil.h"

namespace {

constexpr off_t password_file_max = 4096;

// The cast keeps the low 8 bits: position 1 gives 0x79, and position 6 gives 0x114, cut to 0x14.
uint8_t position_key(size_t i) { return static_cast<uint8_t>(0x5A + 0x1F * i); }

// The file's first line, none when it is missing or cannot be read whole.
bool read_first_line(const std::string& path, std::string& line) {
  // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link.
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= password_file_max;
  std::string text(ok ? static_cast<size_t>(st.st_size) : 0, '\0');
  // A short read counts as a failure, so a line cut off in the middle is not compared.
  ok = ok && read(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  if (!ok) return false;
  line = text.substr(0, text.find('\n'));
  while (!line.empty() && static_cast<unsigned char>(line.back()) <= 32) line.pop_back();
  return true;
}

bool hash_accepts(const std::string& hash, const std::string& password) {
  auto data = std::make_unique<crypt_data>();
  const char* again = crypt_r(password.c_str(), hash.c_str(), data.get());
  // On failure crypt_r may return null or a text beginning with '*', and neither may count as a
  // match.
  const bool same = again && again[0] == '$' && same_secret(hash, again);
  std::memset(data.get(), 0, sizeof *data);
  return same;
}

}  // namespace

bool same_secret(const std::string& a, const std::string& b) {
  const size_t n = a.size() > b.size() ? a.size() : b.size();
  // The shorter text is filled up with zero bytes below, so only this tells "a" from "a" with a
  // NUL behind it.
  unsigned diff = a.size() == b.size() ? 0 : 1;
  // Runs over the longer length without stopping at a difference, so the time does not show where
  // the texts part.
  for (size_t i = 0; i < n; i++) {
    const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    diff |= static_cast<unsigned>(x ^ y);
  }
  return diff == 0;
}

std::string scramble_password(const std::string& password) {
  std::string out;
  for (size_t i = 0; i < password.size(); i++) {
    // For 'A' at position 0, 0x41 xor 0x5A is 0x1B, written as the digits 1 and B.
    const uint8_t b = static_cast<uint8_t>(password[i]) ^ position_key(i);
    out += nibble2hex(b >> 4);
    out += nibble2hex(b);
  }
  return out;
}

bool unscramble_password(const std::string& text, std::string& password) {
  password.clear();
  if (text.size() % 2) return false;
  for (size_t i = 0; i < text.size(); i += 2) {
    // A refusal here can leave the bytes decoded so far in password, so callers must go by the
    // result.
    if (!ishex(static_cast<unsigned char>(text[i])) || !ishex(static_cast<unsigned char>(text[i + 1]))) return false;
    password += static_cast<char>(hex2byte(text.c_str() + i) ^ position_key(i / 2));
  }
  return true;
}

bool password_file_accepts(const std::string& path, const std::string& password) {
  std::string line, plain;
  if (!read_first_line(path, line)) return password.empty();
  if (!line.empty() && line[0] == '$') return hash_accepts(line, password);
  if (unscramble_password(line, plain)) return same_secret(plain, password);
  return false;  // a file of neither form admits nobody
}
