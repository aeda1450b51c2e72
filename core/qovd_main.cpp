// Entry point of the daemon qovd (provisional until the life cycle lands).
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "-v") == 0) {
    std::printf("2.13.1\n");
    return 0;
  }
  return 1;
}
