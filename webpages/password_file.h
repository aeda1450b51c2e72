// The front end's password file <rootdir>qovd.pwd: a salted SHA-512 hash
// of the login password in the crypt(3) form ("$6$..."), owner-only, never
// the password itself.
#pragma once
#include <optional>
#include <string>

constexpr const char* PASSWORD_FILE = "qovd.pwd";  // in rootdir

// The crypt(3) SHA-512 hash of the password with a fresh salt; none when
// the system library cannot make one.
std::optional<std::string> hash_password(const std::string& password);
// Whether the password matches a stored hash.
bool password_matches(const std::string& password, const std::string& hash);
// Replaces the file by the hash of the password (mode 0600); false when it
// could not be written.
bool write_password_file(const std::string& password);
// Removes the file.
void remove_password_file();
