// Questions of the front end to the controller's script engine (the session
// check, the system name). A request waits for the controller at most
// CONTROLLER_WAIT_MS in all, however many questions it asks: a silent engine
// costs a page a few seconds, never half a minute.
#pragma once
#include <optional>
#include <string>

constexpr int CONTROLLER_WAIT_MS = 5000;

// The engine's raw reply to the script, none when the time of this request
// is used up or the engine cannot be reached.
std::optional<std::string> ask_controller(const char* script);
