// The front end's system-log lines: ident "qovd-adm", LOG_PID, LOG_DAEMON,
// the log opened and closed around each message.
#pragma once
#include "core/log.h"

// Makes every system-log line of this process (the core's too) go out under
// "qovd-adm".
void use_adm_syslog();
void write_adm_syslog(int level, const char* fmt, ...) QOV_PRINTF(2, 3);
