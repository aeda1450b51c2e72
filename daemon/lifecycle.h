// Pieces shared by the stop paths and the signal handling.
#pragma once
#include <string>

// Saves the device store with the flags and ends the child groups (only once
// the loop runs), cancels the subscriptions 2, 3 and 4 and closes every
// watched descriptor.
void leave_service(int save_flags);
// Removes a file, logging "remove(%s)" or the error.
void remove_logged(const std::string& path);
// The SIGHUP stop: no log moves, the pid file stays; exits with 0.
[[noreturn]] void sighup_exit();
