// CGI: answers every request with a permanent redirect to the add-on's page.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "addon/web_redirect.h"

int main() {
  std::string answer = redirect_response(std::getenv("HTTP_HOST"));
  std::fwrite(answer.data(), 1, answer.size(), stdout);
  std::fflush(stdout);
  return 0;
}
