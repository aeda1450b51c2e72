// What the webcam children run, and the folder work of the webcam devices,
// done with system calls.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Seconds each command of a webcam child may run (60).
extern int webcam_command_seconds;
// Exit code that counts as success (curl: the peer's certificate is not
// trusted; the camera answered all the same).
constexpr int WEBCAM_EXIT_CERT = 60;

// The device a command runs for, and the command as logs show it.
struct webcam_run_label {
  int type = 0;
  int number = 0;
  const char* shown = "";
};

// In a webcam child: SIGTERM and SIGHUP (the daemon ending its children)
// end the command that runs, with its process group, and then the child.
void webcam_child_signals();

// Runs a program with its arguments, without a shell, in a process group of
// its own and with standard output on /dev/null. After `seconds` the group
// is ended (SIGTERM, then SIGKILL) and the time-out logged. Result: the exit
// code; 1 after a time-out; 127 when it could not be started.
int webcam_run(const std::vector<std::string>& argv, int seconds, const webcam_run_label& label);
// The same for a command line through /bin/sh.
int webcam_run_shell(const std::string& command, int seconds, const webcam_run_label& label);

// The downloader: curl in the daemon's root directory.
std::string webcam_curl_path();

// A folder path with a '/' at its end.
std::string with_slash(const std::string& dir);
// True when the path is a folder.
bool is_folder(const std::string& path);
// Creates the folder and the missing folders above it (mode 0755); logs
// the outcome. True when it exists afterwards.
bool webcam_make_folder(const std::string& dir);
// Removes the .jpg files of a folder and the folder itself; logs the outcome.
void webcam_remove_folder(const std::string& dir);
