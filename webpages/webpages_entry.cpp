// Neutral body until the page server lands: answer nothing, close the connection.
#include <unistd.h>

#include "webpages/webpages.h"

void process_http_request(int fd, const sockaddr_in&) {
  if (fd >= 0) close(fd);
}
