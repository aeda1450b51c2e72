// The universe segment (OpDmx packet plus stop bitmap) and its level file.
#include "lumfade/lumfade.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/sysroot.h"

namespace {

const uint8_t artnet_header[lum_data_offset] = {
    'A', 'r', 't', '-', 'N', 'e', 't', 0,  // ID
    0x00, 0x50,                            // OpDmx, little-endian
    0, 14,                                 // protocol version
    0, 0,                                  // sequence off, physical
    0, 0,                                  // port address, filled in
    0x02, 0x00};                           // length 512, big-endian

// The level file is never followed through a symlink: it keeps its inode,
// which the segment key is made from. It is opened without blocking and must
// be a regular file: a FIFO or device planted at its name in /tmp would
// otherwise block every run for the universe.
int open_level_file(int flags) {
  int fd = open(lum.level_file.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

void write_header(int universe) {
  uint8_t h[lum_data_offset];
  std::memcpy(h, artnet_header, sizeof h);
  h[14] = static_cast<uint8_t>(universe & 0xff);
  h[15] = static_cast<uint8_t>((universe >> 8) & 0xff);
  std::memcpy(lum.segment, h, sizeof h);
}

bool header_written() {
  std::atomic_thread_fence(std::memory_order_acquire);
  return std::memcmp(lum.segment, "Art-Net", 8) == 0;
}

// New segment: levels from the level file first, the header last, so a run
// that attaches meanwhile knows from the header that the levels are in.
void init_segment(int universe) {
  int fd = open_level_file(O_RDONLY);
  if (fd >= 0) {
    size_t got = 0;
    while (got < lum_channels) {
      ssize_t n = read(fd, lum.segment + lum_data_offset + got, lum_channels - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    close(fd);
  }
  std::atomic_thread_fence(std::memory_order_release);
  write_header(universe);
}

// Segment found: wait (briefly) for its creator to finish the set-up; a
// creator that died half-way leaves no header, which is then written here.
void await_segment(int universe) {
  for (int i = 0; i < 1000 && !header_written(); ++i) usleep(1000);
  if (!header_written()) write_header(universe);
}

}  // namespace

std::string level_file_path(const std::string& ip, int universe) {
  char name[64];
  snprintf(name, sizeof name, "%s_%s_%d.dat", "lumnet", ip.c_str(), universe);
  return sys_path("/tmp") + "/" + name;
}

int open_universe(int universe) {
  lum.level_file = level_file_path(lum.ip, universe);
  int fd = open_level_file(O_RDWR | O_CREAT | O_APPEND);
  if (fd < 0) {
    log_error("error open(%s) %s", lum.level_file.c_str(), strerror(errno));
    return 1;
  }
  close(fd);
  key_t key = ftok(lum.level_file.c_str(), 1);
  if (key == -1) {
    log_error("error ftok(%s) %s", lum.level_file.c_str(), strerror(errno));
    return 1;
  }
  // Created exclusively, so of two runs that start together only one
  // initialises the segment; the other attaches to it.
  bool created = false;
  int id = shmget(key, lum_segment_size, 0666);
  if (id == -1) {
    id = shmget(key, lum_segment_size, IPC_CREAT | IPC_EXCL | 0666);
    if (id != -1)
      created = true;
    else if (errno == EEXIST)
      id = shmget(key, lum_segment_size, 0666);
  }
  if (id == -1) {
    log_error("error shmget(%d,%d) %s", static_cast<int>(key), lum_segment_size, strerror(errno));
    return 1;
  }
  void* p = shmat(id, nullptr, 0);
  if (p == reinterpret_cast<void*>(-1)) {
    log_error("error shmat(%d) %s", id, strerror(errno));
    return 1;
  }
  lum.segment = static_cast<uint8_t*>(p);
  if (created)
    init_segment(universe);
  else
    await_segment(universe);
  std::memcpy(lum.expected, lum.segment + lum_data_offset, lum_channels);
  return 0;
}

void save_levels() {
  int fd = open_level_file(O_WRONLY | O_CREAT | O_TRUNC);
  if (fd < 0) {
    log_error("error open(%s) %s", lum.level_file.c_str(), strerror(errno));
    return;
  }
  size_t done = 0;
  while (done < lum_channels) {
    ssize_t n = write(fd, lum.segment + lum_data_offset + done, lum_channels - done);
    if (n <= 0) {
      log_error("error write(%s) %s", lum.level_file.c_str(), strerror(errno));
      break;
    }
    done += static_cast<size_t>(n);
  }
  close(fd);
}

void close_universe() {
  if (lum.segment) {
    save_levels();
    shmdt(lum.segment);
    lum.segment = nullptr;
  }
  if (lum.sock >= 0) close(lum.sock);
  lum.sock = -1;
}

uint8_t shared_level(int channel) {
  return lum.segment[lum_data_offset + channel - 1];
}

void set_level(int channel, int level) {
  lum.segment[lum_data_offset + channel - 1] = static_cast<uint8_t>(level);
  lum.expected[channel - 1] = static_cast<uint8_t>(level);
  lum.written[channel - 1] = true;
}

void set_stop_flag(int channel, int on) {
  if (channel < 1 || channel > lum_channels) return;
  uint8_t& byte = lum.segment[lum_stop_offset + (channel - 1) / 8];
  uint8_t bit = static_cast<uint8_t>(1u << ((channel - 1) % 8));
  if (on)
    byte |= bit;
  else
    byte &= static_cast<uint8_t>(~bit);
}

void clear_stop_flag(int channel) {
  set_stop_flag(channel, 0);
}

bool stop_flag(int channel) {
  if (channel < 1 || channel > lum_channels) return false;
  return lum.segment[lum_stop_offset + (channel - 1) / 8] & (1u << ((channel - 1) % 8));
}

int check_channel(int channel, int level) {
  // Only a level this run has written can have been changed by another run:
  // until then the channel's level is whatever the segment holds, so a run
  // that takes over a channel another one is still ramping does not abort
  // itself when that ramp steps while this run starts.
  if (!lum.written[channel - 1]) lum.expected[channel - 1] = static_cast<uint8_t>(level);
  if (level != lum.expected[channel - 1]) {
    log_error("error channel[%d] level[%d,%d] changed by other process... abort!", channel,
              lum.expected[channel - 1], level);
    return 1;
  }
  if (stop_flag(channel)) {
    log_error("channel[%d] function stopped... abort!", channel);
    return 1;
  }
  return 0;
}
