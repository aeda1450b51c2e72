// The stick firmware page: 30 shows whether a stick waits in its USB boot
// loader and what its archive offers, 31 flashes the chosen file. Listing,
// unpacking and flashing run in a child of the page's own, within limits.
#pragma once
#include <optional>
#include <string>

#include "webpages/page_server.h"

// Longest target name and firmware file name taken.
inline constexpr size_t DFU_TARGET_LIMIT = 39;
inline constexpr size_t DFU_FILE_LIMIT = 106;
// Longest command line run.
inline constexpr size_t DFU_COMMAND_LIMIT = 254;
// What an archive may hold to be unpacked: members, and bytes in all (as
// its listing declares them; every file written is cut at the same size,
// and an unpack that is cut or fails ends the run before the erase).
inline constexpr size_t DFU_MEMBERS_LIMIT = 16;
inline constexpr unsigned long long DFU_UNPACKED_LIMIT = 4ull * 1024 * 1024;
// Seconds the child that lists the archive, and the one that unpacks and
// flashes, may take before it is ended with its commands.
inline constexpr unsigned DFU_LIST_SECONDS = 60;
inline constexpr unsigned DFU_RUN_SECONDS = 300;

// A name that may stand in a path and a command: [A-Za-z0-9_.-], not "."
// or "..", at most `limit` characters.
bool plain_file_name(const std::string& name, size_t limit);
// The device name of a product text that marks a DFU boot loader: the text
// after a leading "DFU" (blanks skipped), or the whole text when it ends in
// "DFU"; none otherwise.
std::optional<std::string> dfu_device_name(const char* product);
// The target of the device in the table text: the first "AT...=target" line
// whose prefix begins the name; none when no line fits or the target is not
// a plain name of at most DFU_TARGET_LIMIT characters.
std::optional<std::string> dfu_target(const std::string& table, const std::string& device);
// Whether an archive's member names (one per line) all stay inside the
// folder they are unpacked into: no absolute path, no "..".
bool archive_members_contained(const std::string& names);

void write_firmware_update(const page_call& call, bool run);
void answer_firmware_page(const page_call& call, int m);
