// The access decision of every request: a session of the controller's own
// web interface (query parameter "sid", confirmed by its script engine and
// remembered in grant files), HTTP Basic log-in against USERLOGIN, or
// anonymous access as USERACCESS allows. Sets web.req's flags and kind.
#pragma once
#include <optional>
#include <string>

enum class auth_result { refused, admitted };
// The outcome of one check: admitted with full rights, refused, admitted with
// the flags as they stand, or undecided (no answer: the next rule decides).
enum class check_result { admit_full, refuse, admit_as_is, undecided };

// The whole decision; a refusal has its answer (401 or 500) written.
auth_result authenticate_request();

// The controller session check for the sid key.
check_result check_controller_session(const std::string& sid_key);
// Basic log-in: admit_full or refuse (the 401 is not written here).
check_result check_basic_login(const std::optional<std::string>& authorization, const std::string& userlogin,
                               const std::string& remote);

// The session grant file of a sid key.
std::string session_grant_path(const std::string& sid_key);
// Seconds a controller's confirmation stays valid.
inline constexpr long SESSION_GRANT_SECONDS = 1799;

// The ceiling of the delay after failed log-ins from one address.
inline constexpr int LOGIN_DELAY_MAX_SECONDS = 10;
// Failed log-ins from an address count towards the delay for this long
// after the last one.
inline constexpr long LOGIN_FAILURE_MEMORY_SECONDS = 900;
// After this many recent failures an address is refused (401) at once.
inline constexpr int LOGIN_FAILURES_REFUSED_AT_ONCE = 10;
// The count stops growing here.
inline constexpr int LOGIN_FAILURE_COUNT_MAX = 1000;
