// The controller's add-on list: entries of the form <key> {<value>}, kept as
// one compacted line. Used by pkgenroll to enter, replace or remove the
// add-on's own entry.
#pragma once
#include <optional>
#include <string>
#include <string_view>

// Where the controller keeps its add-on list (before the system-root mapping).
inline constexpr const char* addon_list_file = "/usr/local/etc/config/hm_addons.cfg";

// Squeezes every run of blanks and control characters to one blank, or to
// nothing at the start, at the end, after '{' and before '}'.
std::string compact_text(std::string_view text);

// Reads a whole file and compacts it; no path gives an empty text. The file is
// opened without blocking; with regular_only anything but a regular file is
// refused. On failure the error line goes to standard error and there is no
// result.
std::optional<std::string> read_compacted_file(const char* path, bool regular_only);

// Removes the first entry whose key is id, with the blanks behind it, and
// prints "del(<key>)". Returns whether an entry was removed.
bool delete_addon_entry(std::string& list, std::string_view id);

// Appends "<id> <content>" (one blank in front when the list ends in a visible
// character) and prints "set(<id>)".
void append_addon_entry(std::string& list, std::string_view id, std::string_view content);

// Whether id may be an entry's key: not empty, no blank, brace or control
// character.
bool valid_addon_id(std::string_view id);

// Whether every '}' closes an earlier '{' and every '{' is closed.
bool braces_balanced(std::string_view text);

// The whole run (refused with status 1 for an id that is not valid, or a
// description whose braces do not match: it would swallow the entries
// after it): read the description (when given) and the list, remove the
// id's entry, append the new one, write the list back. Returns the exit status.
int rewrite_addon_list(const char* id, const char* descr_path);
