// Webcam command templates: filling in a device's settings and cutting a
// template into the commands and URLs that a child runs one after another.
//
// Placeholders: <user>, <pass>, <port>, <opt1> ... <opt5>, <ip>, <ts>; a
// placeholder without a value disappears, every other text in angle
// brackets stays as it is.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The settings a template is filled with.
struct webcam_params {
  const std::optional<std::string>* host = nullptr;
  uint16_t port = 0;
  const std::optional<std::string>* user = nullptr;
  const std::optional<std::string>* password = nullptr;
  const std::optional<std::string>* options = nullptr;  // five
};

// How values are put in:
//  plain: as they are;
//  url:   inside a URL, user and password percent-encoded;
//  shell: inside a shell command, every value one quoted word (in the
//         quoting of the place where it stands);
// with mask_pass the password shows as asterisks (for logs and traces).
enum class subst_mode { plain, url, shell };

// The template with the placeholders filled in.
std::string subst_webcam_params(const std::string& tmpl, const webcam_params& p,
                                subst_mode mode = subst_mode::plain, bool mask_pass = false);

// One command of a template: a URL that curl fetches, or a shell command.
struct webcam_piece {
  bool url = false;
  std::string text;  // the template text of the piece (placeholders not filled)
};

// Cuts a template at its line feeds; a line that begins with a URL is cut
// further after each URL at the following run of blanks, the first word
// that is no URL starting a last piece that runs to the end of the line.
// Empty lines give no piece.
std::vector<webcam_piece> cut_webcam_pieces(const std::string& tmpl);

// A piece filled in for running (url or shell mode by its kind) and for
// the logs (password masked).
struct webcam_command {
  bool url = false;
  std::string run;
  std::string shown;
};
std::vector<webcam_command> webcam_commands(const std::string& tmpl, const webcam_params& p);

// True for host names and addresses: letters, digits, '.', '-', '_', ':',
// '[' and ']' (an empty text too).
bool valid_webcam_host(const std::string& host);

struct celvano_cam_rec;
// Notes the camera's password (as written and URL-encoded) as a secret text,
// so traces and dumps of values that carry it (the image URL) mask it.
void note_webcam_password(const celvano_cam_rec* d);
