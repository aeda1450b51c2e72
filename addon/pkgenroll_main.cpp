// pkgenroll <id> [<descr>]: enters, replaces or removes one add-on's entry in
// the controller's add-on list.
#include <cstdio>

#include "addon/addon_list.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "pkgenroll Version %s\n", "1.0");
    std::fprintf(stderr, "usage: %s <id> [<descr>]\n", argv[0] ? argv[0] : "pkgenroll");
    return 1;
  }
  return rewrite_addon_list(argv[1], argc > 2 ? argv[2] : nullptr);
}
