// The Alpha2 zone editor: which heating zones belong to which room (a
// virtual room unit, vRBG), and the commands that create a room, add a zone
// to a room, take one out or delete a room.
#pragma once
#include <cstdint>
#include <string>

// The command text of a button ("cmd") for the zone map of the page ("hc"),
// e.g. "CMD_CONNECT_XMLDEVICE:3,1,4"; empty when it names no action.
std::string alpha2_command_text(const std::string& cmd, const std::string& hc);
// The change document around a command text.
std::string alpha2_change_document(const std::string& command);
