// The controller session check: a grant file younger than 1799 s admits at
// once; otherwise text block 68 asks the controller's script engine about the
// session, whose answer between "<ret>" and "</ret>" decides.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

#include "core/sysroot.h"
#include "webfront/web_auth.h"
#include "webfront/web_controller.h"
#include "webfront/web_state.h"
#include "webfront/web_textblocks.h"

namespace {

constexpr const char* grant_folder = "/var/cache/qovd";
constexpr int session_script_block = 68;

// Whether the grant file exists and is still valid; an aged one is removed.
bool grant_valid(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return false;
  const long age = static_cast<long>(std::time(nullptr) - st.st_mtime);
  if (S_ISREG(st.st_mode) && age >= 0 && age <= SESSION_GRANT_SECONDS) return true;
  unlink(path.c_str());
  return false;
}

// A new empty grant file; a folder that is missing leaves the request admitted
// all the same (the next request asks again).
void create_grant(const std::string& path) {
  unlink(path.c_str());
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) close(fd);
}

// The number between "<ret>" and "</ret>" as a 16-bit value; none without a
// pair of tags with at least one character between them.
bool answer_value(const std::string& answer, int16_t& value) {
  size_t open = answer.find("<ret>");
  if (open == std::string::npos || answer.find("</ret>", open + 6) == std::string::npos) return false;
  value = static_cast<int16_t>(std::strtol(answer.c_str() + open + 5, nullptr, 10));
  return true;
}

}  // namespace

std::string session_grant_path(const std::string& sid_key) {
  return sys_path(grant_folder) + "/" + sid_key + ".acc";
}

check_result check_controller_session(const std::string& sid_key) {
  const std::string grant = session_grant_path(sid_key);
  if (grant_valid(grant)) return check_result::admit_full;
  std::optional<std::string> script = get_text_block(session_script_block, sid_key);
  if (!script) return check_result::refuse;
  std::optional<std::string> answer = ask_controller(script->c_str());
  int16_t value = -1;
  if (!answer || !answer_value(*answer, value)) value = -1;
  if (value == 1) {
    create_grant(grant);
    return check_result::admit_full;
  }
  if (value == 0) return check_result::refuse;
  return value == -1 ? check_result::undecided : check_result::admit_as_is;
}
