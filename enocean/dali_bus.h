// The DALI gateway buses: one record per EnOcean-to-DALI gateway.
#pragma once

// After every ESP3 start-up: a discovery pause older than an hour is lifted.
void init_dali();
