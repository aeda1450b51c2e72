// Texts of the KLF 200 API's codes: {text, code} tables and their lookup.
#pragma once
#include <cstdint>
#include <span>

struct klf200_name {
  const char* text;
  uint16_t code;
};

// The text of the row with that code, "not defined" when there is none.
const char* GetIdStr(std::span<const klf200_name> table, uint16_t code);

// GW_ERROR_NTF numbers.
extern const std::span<const klf200_name> req_error;
// Group types: USER, ROOM, HOUSE.
extern const std::span<const klf200_name> group_type;
// Request names by confirmation code.
extern const std::span<const klf200_name> commands;
extern const std::span<const klf200_name> scene_error;
extern const std::span<const klf200_name> mode_error;
extern const std::span<const klf200_name> allgroupsinfo_error;
extern const std::span<const klf200_name> groupinfo_error;
extern const std::span<const klf200_name> productgroup_error;
// The StatusReply codes.
extern const std::span<const klf200_name> statusreply;
