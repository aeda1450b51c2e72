// HTTP Basic log-in against USERLOGIN: "user:password" in the setting, or
// the user name there and the password in qovd.pwd. Compared in constant
// time; every failure is logged, and answered only after a delay of one
// second per failed try from the same address (at most ten).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "core/strutil.h"
#include "core/sysroot.h"
#include "webfront/web_auth.h"
#include "webfront/web_password.h"
#include "webfront/web_state.h"
#include "webfront/web_syslog.h"

namespace {

constexpr const char* failure_folder = "/var/cache/qovd";

// The file that counts the failures of an address (its name made of the
// address's characters of [0-9A-Za-z.:], others as '_').
std::string failure_path(const std::string& remote) {
  std::string name;
  for (char c : remote.substr(0, 64))
    name += (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == ':') ? c : '_';
  return sys_path(failure_folder) + "/" + name + ".login";
}

// Counts one more failure of the address; the number of recent failures.
int count_failure(const std::string& remote) {
  const std::string path = failure_path(remote);
  int count = 0;
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    struct stat st;
    char buf[16] = {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && std::time(nullptr) - st.st_mtime <= LOGIN_FAILURE_MEMORY_SECONDS &&
        read(fd, buf, sizeof buf - 1) > 0)
      count = static_cast<int>(std::strtol(buf, nullptr, 10));
    close(fd);
  }
  if (count < 0 || count > 1000) count = 0;
  count++;
  fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) {
    const std::string text = std::to_string(count) + "\n";
    (void)!write(fd, text.data(), text.size());
    close(fd);
  }
  return count;
}

void forget_failures(const std::string& remote) { unlink(failure_path(remote).c_str()); }

// Whether the decoded "user:password" is the one of the setting.
bool credentials_match(const std::string& given, const std::string& userlogin) {
  if (userlogin.find(':') != std::string::npos) return same_secret(given, userlogin);
  const size_t colon = given.find(':');
  const std::string user = colon == std::string::npos ? given : given.substr(0, colon);
  const std::string password = colon == std::string::npos ? std::string() : given.substr(colon + 1);
  // Both checks run whatever the first one says.
  const bool user_ok = colon != std::string::npos && same_secret(user, userlogin);
  const bool password_ok = password_file_accepts(web.daemon.rootdir + PASSWORD_FILE_NAME, password);
  return user_ok && password_ok;
}

}  // namespace

check_result check_basic_login(const std::optional<std::string>& authorization, const std::string& userlogin,
                               const std::string& remote) {
  if (!authorization || authorization->compare(0, 6, "Basic ") != 0) return check_result::refuse;
  const std::string coded = authorization->substr(6);
  std::vector<unsigned char> decoded(authorization->size() + 4);
  const int n = decodeB64(decoded.data(), coded.c_str(), coded.size());
  bool ok = n > 0 && credentials_match(std::string(decoded.begin(), decoded.begin() + n), userlogin);
  if (ok) {
    forget_failures(remote);
    return check_result::admit_full;
  }
  const int failures = count_failure(remote);
  write_adm_syslog(4, "%s %s: Basic login failed (%d)", remote.c_str(), ACCESS_DENIED, failures);
  sleep(static_cast<unsigned>(failures < LOGIN_DELAY_MAX_SECONDS ? failures : LOGIN_DELAY_MAX_SECONDS));
  return check_result::refuse;
}
