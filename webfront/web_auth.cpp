// The access decision: the starting flags (the webcam exception, USERACCESS),
// then the way in by USERLOGIN and sid key, as two tables.
#include "webfront/web_auth.h"

#include <cstdlib>
#include <cstring>

#include "core/strutil.h"
#include "webfront/web_output.h"
#include "webfront/web_state.h"

namespace {

// Whether the request asks for a webcam picture that anyone may see: a GET
// whose "file" lies below WEBCAMSNAPSHOT or WEBCAMCACHE in a QOV9104 entry.
bool webcam_request() {
  const web_request& r = web.req;
  if (r.kind != request_kind::get || !r.uri) return false;
  std::optional<std::string> file = get_par("file", r.uri->c_str());
  if (!file) return false;
  for (int key : {P_WEBCAMSNAPSHOT, P_WEBCAMCACHE}) {
    const std::string& prefix = setting(key);
    if (prefix.empty() || file->compare(0, prefix.size(), prefix) != 0) continue;
    const std::string rest = file->substr(prefix.size());
    if (rest.find("/..") == std::string::npos && rest.compare(0, 8, "/QOV9104") == 0) return true;
  }
  return false;
}

void set_starting_flags() {
  web_request& r = web.req;
  if (webcam_request()) {
    r.anonymous_ok = r.full_rights = r.webcam_only = true;
    return;
  }
  const std::string& access = setting(P_USERACCESS);
  if (access.empty()) return;
  r.anonymous_ok = static_cast<int16_t>(std::strtol(access.c_str(), nullptr, 10)) != 0;
  r.full_rights = access.back() == '+';
}

enum class way_in { basic_login, session_check, admit, refuse_500 };

// First matching row; -1 in a column matches either value.
struct way_in_row {
  int anonymous_ok, userlogin_set, sid_key_set;
  way_in way;
};
const way_in_row way_in_table[] = {
    {1, 1, -1, way_in::basic_login},  {1, 0, 1, way_in::session_check}, {1, 0, 0, way_in::admit},
    {0, -1, 1, way_in::session_check}, {0, 1, 0, way_in::basic_login},  {0, 0, 0, way_in::refuse_500},
};

way_in choose_way_in(bool anonymous_ok, bool userlogin_set, bool sid_key_set) {
  auto fits = [](int column, bool value) { return column < 0 || column == static_cast<int>(value); };
  for (const auto& row : way_in_table)
    if (fits(row.anonymous_ok, anonymous_ok) && fits(row.userlogin_set, userlogin_set) &&
        fits(row.sid_key_set, sid_key_set))
      return row.way;
  return way_in::refuse_500;
}

auth_result refuse(header_set_id id) {
  write_header_set(id);
  return auth_result::refused;
}

auth_result basic_login() {
  const web_request& r = web.req;
  if (check_basic_login(r.authorization, setting(P_USERLOGIN), r.remote.value_or("")) != check_result::admit_full)
    return refuse(HS_401);
  web.req.full_rights = true;
  web.req.webcam_only = false;
  return auth_result::admitted;
}

auth_result session_check() {
  web_request& r = web.req;
  switch (check_controller_session(r.sid_key)) {
    case check_result::admit_full:
      r.full_rights = true;
      r.webcam_only = false;
      return auth_result::admitted;
    case check_result::refuse:
      return refuse(HS_500);
    case check_result::admit_as_is:
      return auth_result::admitted;
    case check_result::undecided:
      break;
  }
  if (!setting(P_USERLOGIN).empty()) return basic_login();
  // No answer and no other way in configured: fail closed.
  if (!r.anonymous_ok) return refuse(HS_500);
  return auth_result::admitted;
}

auth_result decide() {
  web_request& r = web.req;
  set_starting_flags();
  r.sid_key.clear();
  if (r.sid)
    for (char c : *r.sid)
      if (c != '@') r.sid_key += c;
  switch (choose_way_in(r.anonymous_ok, !setting(P_USERLOGIN).empty(), !r.sid_key.empty())) {
    case way_in::basic_login:
      return basic_login();
    case way_in::session_check:
      return session_check();
    case way_in::admit:
      return auth_result::admitted;
    case way_in::refuse_500:
      break;
  }
  return refuse(HS_500);
}

}  // namespace

auth_result authenticate_request() {
  auth_result result = decide();
  if (result != auth_result::admitted) return result;
  web_request& r = web.req;
  if (r.kind == request_kind::post && !r.full_rights) r.kind = request_kind::restricted_post;
  if (r.uri) r.filter = get_par("filter", r.uri->c_str());
  return result;
}
