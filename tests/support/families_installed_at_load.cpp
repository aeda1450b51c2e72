// For fuzz targets on the daemon's code: the families are installed before the
// fuzzer's first input, as the daemon installs them before anything else.
#include "daemon/families.h"

namespace {
[[maybe_unused]] const bool installed = (install_families(), true);
}  // namespace
