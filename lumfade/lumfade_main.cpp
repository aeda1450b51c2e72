// lumfade: dim DMX channels of an Art-Net node from the command line.
#include "lumfade/lumfade.h"

int main(int argc, char** argv) {
  return lumfade_main(argc, argv);
}
