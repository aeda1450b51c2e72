/*
 * Makes and checks salted hashes of the login password with crypt(3) and keeps one in a file under
 * rootdir; a password that cannot be hashed leaves the old file in place.
 */
#include "webpages/password_file.h"

#include <crypt.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "core/file_replace.h"
#include "core/ini_file.h"
#include "core/log.h"

namespace {
std::string file_path() { return rootdir + PASSWORD_FILE; }
}  // namespace

std::optional<std::string> hash_password(const std::string& password) {
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  // With no random bytes passed in, the library draws the salt from the system; a count of 0 takes
  // its default cost.
  if (!crypt_gensalt_rn("$6$", 0, nullptr, 0, salt, sizeof salt)) return std::nullopt;
  auto data = std::make_unique<crypt_data>();
  const char* hash = crypt_r(password.c_str(), salt, data.get());
  if (!hash || hash[0] != '$') return std::nullopt;
  std::string out = hash;
  std::memset(data.get(), 0, sizeof *data);
  return out;
}

bool password_matches(const std::string& password, const std::string& hash) {
  auto data = std::make_unique<crypt_data>();
  const char* again = crypt_r(password.c_str(), hash.c_str(), data.get());
  // The stored hash doubles as the setting, so the same password must reproduce the whole text. A
  // failure token such as "*0" has no leading '$' and is refused.
  const bool same = again && again[0] == '$' && hash == again;
  std::memset(data.get(), 0, sizeof *data);
  return same;
}

bool write_password_file(const std::string& password) {
  std::optional<std::string> hash = hash_password(password);
  if (!hash) {
    write_syslog(3, "write %s: no password hash", PASSWORD_FILE);
    return false;
  }
  if (!replace_file_contents(file_path(), *hash + "\n", 0600, true)) {
    write_syslog(3, "write %s %s", PASSWORD_FILE, std::strerror(errno));
    return false;
  }
  return true;
}

void remove_password_file() { unlink(file_path().c_str()); }
