// Command line, start-up, the choice of the function and the exit sequence.
#include "lumfade/lumfade.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Turns the command line into a single function call framed by start-up and exit steps. Options
// come first, then host, universe, function and wait word, and everything after these is passed on
// as function parameters. The node address and the socket are stored in the shared lum state
// before open_universe is called, and close_universe follows whether the function succeeded or
// not.
const char* const usage_lines[] = {
    " <func>..               <func-params>",
    "  r..   read level:     all | <channel> [<channel> ...]",
    "  w..   write universe: all",
    "  1..   dimto:          <channel:level> [<channel:level> ...]",
    "  2:n.. dimlevel-list:  <playlist.txt> [<param> ...]",
    "  3..   RGB sunset:     <channel> [<channel> ...]",
    "  4..   RGB sunrise:    <channel> [<channel> ...]",
    "  5:n.. RGB fading:     <channel> [<channel> ...]",
    "  6:n.. random color:   <channel:maxlevel> [<channel:maxlevel> ...]",
    "  7..   dimto-time:     <channel:level> [<channel:level> ...]",
    "  8..   stop:           <channel> [<channel> ...]",
};

void usage(const char* prog) {
  log_error("usage: %s [-v[v]] [-c RGB] <host> <universe> <func[:num]> <wait[:maxw]> <func-params>",
            prog);
  for (const char* line : usage_lines) log_error("%s", line);
}

// The node's first IPv4 address, port 6454.
bool resolve_node(const char* host) {
  hostent* he = gethostbyname(host);
  if (!he || he->h_addrtype != AF_INET || !he->h_addr_list[0]) return false;
  lum.s_addr.sin_family = AF_INET;
  lum.s_addr.sin_port = htons(lum_port);
  // The address is copied because gethostbyname returns static storage that a later call may
  // overwrite.
  std::memcpy(&lum.s_addr.sin_addr, he->h_addr_list[0], sizeof lum.s_addr.sin_addr);
  char text[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, &lum.s_addr.sin_addr, text, sizeof text);
  lum.ip = text;
  return true;
}

}  // namespace

// "5:3" gives 3, while "5", "5:0" and "5:x" all give 1.
int repeat_count(const char* func_word) {
  const char* c = std::strchr(func_word, ':');
  int num = c ? atoi(c + 1) : 1;
  return num < 1 ? 1 : num;
}

int run_function(int func, int num, const char* func_word, const char* wait_word,
                 const std::vector<std::string>& words) {
  // atoi stops at the colon, so "500:900" gives 500000 microseconds here. Functions 6 and 7 get
  // the word itself and can still see the part behind the colon.
  int64_t wait_us = static_cast<int64_t>(atoi(wait_word)) * 1000;
  switch (func) {
    case 1: return lum_dimto(wait_us, words);
    case 2: return lum_playlist(num, wait_us, words);
    case 3:
    case 4:
    case 5: return lum_rgb(func, num, wait_us, words);
    case 6: return lum_random(num, wait_word, words);
    case 7: return lum_dimto_time(wait_word, words);
    case 8: return lum_stop(words);
    // Any word without a leading number arrives as 0, so the first letter decides, and other
    // letters fall through to the error.
    case 0:
      if (func_word[0] == 'r') return lum_read(words);
      if (func_word[0] == 'w') return lum_write();
      break;
  }
  log_error("error unknown function[%d]", func);
  return 1;
}

int lumfade_main(int argc, char** argv) {
  int opt;
  while ((opt = getopt(argc, argv, "vc:")) != -1) {
    if (opt == 'v')
      ++lum.verbose;
    else if (opt == 'c')
      lum.color_order = optarg;
  }
  int words = argc - optind;
  char** w = argv + optind;
  // Missing words read as empty strings, so the function number and the error line can be formed
  // before the count is checked.
  auto word = [&](int i) { return i < words ? w[i] : ""; };
  int func = atoi(word(2));
  // The r and w words skip the banner, as they do the host and universe lines, which leaves the
  // levels alone on the output unless -v is given.
  if (func != 0 || words < 3) printf("Lumfade Version %s\n", "1.9");
  if (words < 5) {
    log_error("error: %s %s %s %s %s", argv[0], word(0), word(1), word(2), word(3));
    usage(argv[0]);
    return 1;
  }
  const char* host = w[0];
  if (!resolve_node(host)) {
    log_error("error resolving hostname (%s)", host);
    return 1;
  }
  int universe = atoi(w[1]);
  int num = 1;
  if (lum.verbose >= 1) printf("verbose: %d\n", lum.verbose);
  if (func != 0) {
    num = repeat_count(w[2]);
    printf("host-ip: %s\n", lum.ip.c_str());
    printf("universe: %d\n", universe);
  }
  lum.sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (lum.sock < 0) {
    log_error("error creating socket() %s", strerror(errno));
    return 1;
  }
  int on = 1;  // the node may be a broadcast address
  setsockopt(lum.sock, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  if (open_universe(universe) != 0) {
    close_universe();
    return 1;
  }
  // The check for five words guarantees at least one parameter here; lum_read relies on it when it
  // looks at words[0].
  std::vector<std::string> params(w + 4, w + words);
  int status = run_function(func, num, w[2], w[3], params);
  close_universe();
  fflush(stdout);
  return status;
}
