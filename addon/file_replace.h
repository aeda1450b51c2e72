// Replacing a file's whole content so that a crash leaves either the old or
// the new file, never a cut one.
#pragma once
#include <string>
#include <string_view>

// Writes content to a temporary file beside path (following a symbolic link
// to the real file), gives it the old file's mode and renames it over the
// old file. Returns false, with the old file untouched, on any failure.
bool replace_file_contents(const std::string& path, std::string_view content);
