// Functions r (read levels), w (resend the universe) and 8 (stop channels).
#include "lumfade/lumfade.h"

#include <cstdio>
#include <cstdlib>

// Levels are read from the shared segment and stop requests are left there as flags, so neither
// sends a packet; only the resend does. A number as first word selects single channels, a leading
// "a" prints all 512 in rows of 16.
int lum_read(const std::vector<std::string>& words) {
  if (atoi(words[0].c_str()) != 0) {
    for (const std::string& word : words) {
      int ch = atoi(word.c_str());
      if (ch < 1 || ch > lum_channels) {
        printf("\n");
        log_error("error channel[%d] must be from 1..%d!", ch, lum_channels);
        return 1;
      }
      printf("%hhu\t", shared_level(ch));
    }
    printf("\n");
    return 0;
  }
  if (words[0][0] == 'a') {
    for (int ch = 1; ch <= lum_channels; ++ch) {
      if (ch > 1 && (ch - 1) % 16 == 0) printf("\n");
      printf("%hhu\t", shared_level(ch));
    }
    printf("\n");
    return 0;
  }
  log_error("error channel[%s]", words[0].c_str());
  return 1;
}

int lum_write() {
  return send_universe();
}

int lum_stop(const std::vector<std::string>& words) {
  printf("function[%d] - stop channel\n", 8);
  if (lum.verbose) log_info("stop channels");
  for (const std::string& word : words) {
    int ch = atoi(word.c_str());
    if (ch < 1 || ch > lum_channels) {
      log_error("error channel[%d] must be from 1..%d!", ch, lum_channels);
      return 1;
    }
    // Words are handled in order, so flags set before an invalid channel stay set although the
    // function fails.
    set_stop_flag(ch, 1);
  }
  return 0;
}
