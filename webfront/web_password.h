// The Basic log-in password of a USERLOGIN without ':': rootdir + "qovd.pwd".
// The daemon's settings page writes it as a crypt(3) SHA-512 hash ("$6$...");
// a file in the older scrambled form (hex digits of the password's bytes,
// each XORed with a key of its position) is still accepted until the next
// settings save rewrites it.
#pragma once
#include <string>

inline constexpr const char* PASSWORD_FILE_NAME = "qovd.pwd";

// Whether the password is the one of the file; a missing or unreadable file
// holds the empty password.
bool password_file_accepts(const std::string& path, const std::string& password);

// The older scrambled form of a password, and back (none: not that form).
std::string scramble_password(const std::string& password);
bool unscramble_password(const std::string& text, std::string& password);

// Comparison whose time does not depend on where the texts differ.
bool same_secret(const std::string& a, const std::string& b);
