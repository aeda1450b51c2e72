// The test program's recording receive routing and serial change notice.
#include <cstdint>
#include <mutex>

#include "core/serial_iface.h"
#include "registry/device_upkeep.h"
#include "registry/receive_routing.h"
#include "tests/harness/pty_stick.h"

QOVTEST_DEFINE_PORT_SEAMS()
