// The main loop's wait for its descriptors. It follows active_fd_set and
// active_wfd_set through an epoll set kept up to date as descriptors are
// watched and unwatched, so one wait costs the same however many descriptors
// the loop watches; what it reports comes back as the two ready sets the
// loop's walks take, as select() would fill them.
#pragma once
#include <sys/select.h>

// Waits up to wait_ms (0: not at all) for a watched descriptor, then fills
// `ready` and `writable` with those that can be read or written; the number
// of them, 0 after the time, -1 with errno set on an error (EINTR for a
// signal).
int loop_wait(fd_set& ready, fd_set& writable, long wait_ms);
// Called by the watch functions when a descriptor joined or left one of the
// loop's two sets.
void loop_wait_changed(int fd);
// Drops the epoll set (the next wait builds it anew from the two sets).
void loop_wait_reset();
// Once a second: a descriptor closed while watched (its registration gone
// with it) is registered again when its number was given out anew, and
// dropped from the sets when not.
void loop_wait_check();
