// Entry point of the daemon qovd.
#include "core/daemon.h"

int main(int argc, char** argv) { return qovd_main(argc, argv); }
