// Every EnOcean and DALI entry point now has its own file.
#include "enocean/enocean.h"
