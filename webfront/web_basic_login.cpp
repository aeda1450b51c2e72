// HTTP Basic log-in against USERLOGIN: "user:password" in the setting, or
// the user name there and the password in qovd.pwd. Compared in constant
// time; every failure is logged, and answered only after a delay of one
// second per failed try from the same address (at most ten), the tries of
// one address checked one after the other; after ten failures the address
// is refused at once until it has tried nothing for a while.
#include <fcntl.h>
#include <sys/file.h>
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

// The failure counter of one address, locked (flock) from its opening to
// its end, so that parallel tries from the address are checked one after
// the other and each sees the count the one before it left.
class failure_counter {
 public:
  explicit failure_counter(const std::string& remote) : path_(failure_path(remote)) {
    struct stat st;
    // A success removes the file: a try that waited for the lock of a
    // removed file opens the new one.
    for (int tries = 0; tries < 3 && fd_ < 0; tries++) {
      fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd_ < 0) return;
      struct stat named;
      if (flock(fd_, LOCK_EX) == 0 && fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink > 0 &&
          stat(path_.c_str(), &named) == 0 && named.st_ino == st.st_ino && named.st_dev == st.st_dev)
        break;
      close(fd_);
      fd_ = -1;
    }
    if (fd_ < 0) return;
    char buf[16] = {};
    if (std::time(nullptr) - st.st_mtime <= LOGIN_FAILURE_MEMORY_SECONDS && pread(fd_, buf, sizeof buf - 1, 0) > 0)
      count_ = static_cast<int>(std::strtol(buf, nullptr, 10));
    if (count_ < 0) count_ = 0;
  }
  ~failure_counter() {
    if (fd_ >= 0) close(fd_);  // and with it the lock
  }
  failure_counter(const failure_counter&) = delete;
  failure_counter& operator=(const failure_counter&) = delete;
  // Recent failures of the address.
  int count() const { return count_; }
  // One more failure; the new count.
  int add() {
    if (count_ < LOGIN_FAILURE_COUNT_MAX) count_++;
    if (fd_ >= 0) {
      const std::string text = std::to_string(count_) + "\n";
      if (ftruncate(fd_, 0) == 0) (void)!pwrite(fd_, text.data(), text.size(), 0);
    }
    return count_;
  }
  // A success: the address starts again from no failures.
  void forget() {
    count_ = 0;
    if (fd_ >= 0) unlink(path_.c_str());
  }

 private:
  std::string path_;
  int fd_ = -1;
  int count_ = 0;
};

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
  failure_counter failures(remote);
  if (failures.count() >= LOGIN_FAILURES_REFUSED_AT_ONCE) {
    // Too many recent failures: refused without a look at the credentials;
    // logged once, when the address reaches this.
    if (failures.add() == LOGIN_FAILURES_REFUSED_AT_ONCE + 1)
      write_adm_syslog(4, "%s %s: Basic login refused at once after %d failures", remote.c_str(), ACCESS_DENIED,
                       LOGIN_FAILURES_REFUSED_AT_ONCE);
    return check_result::refuse;
  }
  const std::string coded = authorization->substr(6);
  std::vector<unsigned char> decoded(authorization->size() + 4);
  const int n = decodeB64(decoded.data(), coded.c_str(), coded.size());
  bool ok = n > 0 && credentials_match(std::string(decoded.begin(), decoded.begin() + n), userlogin);
  if (ok) {
    failures.forget();
    return check_result::admit_full;
  }
  const int count = failures.add();
  write_adm_syslog(4, "%s %s: Basic login failed (%d)", remote.c_str(), ACCESS_DENIED, count);
  // The delay runs with the counter locked: the address's next try waits for it.
  sleep(static_cast<unsigned>(count < LOGIN_DELAY_MAX_SECONDS ? count : LOGIN_DELAY_MAX_SECONDS));
  return check_result::refuse;
}
