// Entry point of the daemon qovd.
#include "daemon/daemon.h"

int main(int argc, char** argv) { return qovd_main(argc, argv); }
