// Per-port settings of the TTY keys as the port scan reads them, and the text
// form of terminal settings: both belong to the configuration.
#pragma once
#include "core/config.h"
#include "core/serial_cflag.h"
