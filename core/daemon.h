// The daemon's process-wide state: the globals of its life cycle, the
// descriptor set of the main loop and the status files; the start-up entry,
// the stop paths and the loop itself are the daemon layer's (daemon/daemon.h).
#pragma once
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/types.h>

#include <csignal>
#include <cstdint>
#include <ctime>
#include <string>

inline constexpr const char* QOVD_VERSION = "2.13.1";

// Fixed files of the life cycle (mapped through sys_path where used).
inline constexpr const char* PID_FILE = "/var/run/qovd.pid";
inline constexpr const char* PROXY_INFO_FILE = "/var/cache/qovd_proxy.ini";
inline constexpr const char* PARAMS_EXPORT_FILE = "/var/cache/qovd_params.ini";
inline constexpr const char* WORK_DIR = "/var/cache/qovd";
inline constexpr const char* CCU_VERSION_FILE = "/boot/VERSION";
inline constexpr const char* INTERFACES_FILE = "/usr/local/etc/config/InterfacesList.xml";
inline constexpr const char* DUTYCYCLE_FILE = "/var/cache/qovd_dutycycle.txt";

// The controller's firmware version from /boot/VERSION, empty when unknown
// (at most 39 characters).
extern std::string CCU_version;
// 0 during start-up, 1 from the moment the main loop runs.
extern uint8_t working;
// Pending request: bit 0 (1) restart, bit 1 (2) stop; carried out at the top
// of the next loop pass.
extern uint8_t sw_restart;
// Set by the SIGTERM and SIGHUP handlers: long start-up work (reading the
// configuration) stops early so that the stop is carried out at once.
extern volatile sig_atomic_t stop_requested;
// Counted by the SIGCHLD handler; the loop reaps children while it is non-zero.
extern volatile sig_atomic_t check_child_status_flag;
// Storage stick: 0 nothing to mount, 1 mounted/wanted, 2..22 retry countdown.
extern uint8_t automount;
extern uint8_t automount_count;
// Raw ICMP socket, -1 until opened.
extern int pingfd;
// Hardware address of "eth0".
extern uint8_t my_mac[6];
// Every descriptor the loop watches.
extern fd_set active_fd_set;
// Set by -d: stay in the foreground; the loop flushes stdout once a second.
extern bool foreground;
// The controller's location; latitude above 100 means not yet known.
extern double latitude;
extern double longitude;
// Modification times of the last handled rotated system and server logs.
extern time_t syslog_mtime;
extern time_t hmslog_mtime;

// Adds a descriptor to `active_fd_set`; false (and nothing added) for a
// descriptor outside 0..FD_SETSIZE-1.
bool watch_fd(int fd);
// Removes a descriptor from `active_fd_set` (ignored when out of range).
void unwatch_fd(int fd);
// The same for any descriptor set the loop waits on.
bool watch_fd_in(fd_set& set, int fd);
void unwatch_fd_in(fd_set& set, int fd);
// One above the highest descriptor ever watched (for reading or writing):
// the loop's walks of the ready sets stop there.
int watched_fd_limit();

// Writes the status file for the web front end.
void write_proxy_setting(const char* path, const char* root);
// Opens `pingfd` and reads `my_mac`.
void startping();
// Number of processes under dir whose command name starts with prefix.
int get_proc(const char* dir, const char* prefix);
// First line of a file without trailing control characters; its length.
int getInfo(const char* path, char* buffer, size_t size);

// Opens a file for writing without following a symbolic link at its place
// (O_CREAT|O_NOFOLLOW|O_CLOEXEC plus the given flags); -1 on failure.
int open_write_nofollow(const std::string& path, int flags, mode_t mode);


