/*
 * Checks that sys_path puts the QOVD_SYSROOT prefix before system paths, without doubling a slash,
 * passes /proc/self, /dev and relative names through, and adds nothing when the variable is empty
 * or unset.
 */
#include "core/sysroot.h"

#include <gtest/gtest.h>
#include <stdlib.h>

TEST(SysRoot, MapsFixedPathsUnderTheRoot) {
  setenv("QOVD_SYSROOT", "/tmp/r/", 1);
  EXPECT_EQ(sys_path("/var/run/qovd.pid"), "/tmp/r/var/run/qovd.pid");
  EXPECT_EQ(sys_path("/proc/self/exe"), "/proc/self/exe");
  EXPECT_EQ(sys_path("/dev/null"), "/dev/null");
  EXPECT_EQ(sys_path("relative/name"), "relative/name");
  setenv("QOVD_SYSROOT", "", 1);
  EXPECT_EQ(sys_path("/boot/VERSION"), "/boot/VERSION");
  unsetenv("QOVD_SYSROOT");
  EXPECT_EQ(sys_path("/boot/VERSION"), "/boot/VERSION");
}
