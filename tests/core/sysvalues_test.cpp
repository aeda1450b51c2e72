/*
 * Checks the readers of system figures: the live test uses the machine's own /proc, while the
 * fixture tests feed small files written below the temporary root. Functions that write a page
 * take a socket, so page_of gives them one end of a socket pair and collects the text from the
 * other. Calling fixture() again with the same name overwrites the file, which the CPU load test
 * uses to move the counters on between calls that share one cpu_sample.
 */
#include "core/sysvalues.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>

#include "tests/core/sysroot_fixture.h"

namespace {

// What a page writer sends to its socket.
std::string page_of(const std::function<void(int)>& writer) {
  // The writer runs to its end before anything is read, so a page has to fit into the socket
  // buffer or the writer would block. Closing sv[0] afterwards gives the read loop its end of
  // data.
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return "socketpair failed";
  writer(sv[0]);
  close(sv[0]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(sv[1], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(sv[1]);
  return out;
}

class SysValues : public SysRootTest {
 protected:
  // A fixture file below the test root; returns its full path.
  std::string fixture(const std::string& name, const std::string& text) {
    put("/fixture/" + name, text);
    return at("/fixture/" + name);
  }
};

// A plain TEST without the fixture, so QOVD_SYSROOT is not set here and the real files are read.
// Their values differ per machine, hence bounds instead of exact figures.
TEST(SysValuesLive, RealProcFiguresAreSane) {
  long up = get_uptime();
  EXPECT_GT(up, 0);
  long started = get_starttime_pid(getpid());
  EXPECT_GE(started, 0);
  // Both figures count seconds since boot but are obtained separately, so one second of difference
  // is tolerated.
  EXPECT_LE(started, up + 1);
  EXPECT_EQ(get_starttime_pid(0), 0);

  float m1 = -1, m5 = -1, m15 = -1;
  uint16_t procs = 0;
  auto text = get_loadavg(1, &m1, &m5, &m15, &procs);
  ASSERT_TRUE(text);
  // Two blanks mean three averages. The first argument asks for this text; with 0, as below, the
  // result is empty.
  EXPECT_EQ(std::count(text->begin(), text->end(), ' '), 2);
  EXPECT_GE(m1, 0);
  EXPECT_GT(procs, 0);
  EXPECT_FALSE(get_loadavg(0, nullptr, nullptr, nullptr, nullptr));

  uint32_t total, free_kb, cached, avail;
  int found = get_mem_status(&total, &free_kb, &cached, &avail);
  // The result is a bit set: the low three bits stand for total, free and cached, and 8 for
  // MemAvailable, which is not required here.
  EXPECT_EQ(found & 7, 7);
  EXPECT_GT(total, free_kb);

  std::string version = page_of(write_linuxversion);
  EXPECT_EQ(version.rfind("  Linux version ", 0), 0u) << version;
  EXPECT_EQ(version.back(), '\n');
}

TEST_F(SysValues, StartTimeIsTheTwentySecondField) {
  // Field 22 is 12345 ticks; the command name holds blanks and a parenthesis.
  std::string stat = "77 (a b) c) S 1 77 77 0 -1 4194560 100 0 0 0 1 2 0 0 20 0 1 0 12345 1000 50";
  // The fields have to be counted from the last parenthesis, because the name "a b) c" would shift
  // a plain split at blanks. 12345 ticks at 100 per second give 123 whole seconds. A line that is
  // too short and a missing file both give 0.
  EXPECT_EQ(read_starttime(fixture("stat", stat + "\n").c_str()), 123);
  EXPECT_EQ(read_starttime(fixture("short", "1 (x) S 1\n").c_str()), 0);
  EXPECT_EQ(read_starttime(at("/fixture/missing").c_str()), 0);
}

TEST_F(SysValues, LoadAveragesAndProcessCount) {
  float m1 = 0, m5 = 0, m15 = 0;
  uint16_t procs = 0;
  // The process count is the number after the slash, so 2/345 gives 345.
  auto text = read_loadavg(fixture("la", "0.52 1.50 2.25 2/345 12345\n").c_str(), 1, &m1, &m5, &m15, &procs);
  EXPECT_EQ(text, "0.52 1.50 2.25");
  EXPECT_FLOAT_EQ(m1, 0.52f);
  EXPECT_FLOAT_EQ(m5, 1.50f);
  EXPECT_FLOAT_EQ(m15, 2.25f);
  EXPECT_EQ(procs, 345);
  // Without a slash in the fourth field the count is set to 0, replacing the 345 left from the
  // call above. It is filled in even though no text is asked for.
  EXPECT_FALSE(read_loadavg(fixture("la2", "1 2 3 7\n").c_str(), 0, nullptr, nullptr, nullptr, &procs));
  EXPECT_EQ(procs, 0);
  EXPECT_FALSE(read_loadavg(at("/fixture/none").c_str(), 1, nullptr, nullptr, nullptr, nullptr));
}

TEST_F(SysValues, MemoryLinesGiveTheirValues) {
  struct Case {
    const char* text;
    int found;
    uint32_t total, free_kb, cached, avail;
  } cases[] = {
      {"MemTotal:        1011828 kB\nMemFree:          391412 kB\nMemAvailable:     722688 kB\n"
       "Buffers:           40704 kB\nCached:           301196 kB\n",
       15, 1011828, 391412, 301196, 722688},
      // Without MemAvailable before Cached, reading stops at Cached.
      {"MemTotal:        1000 kB\nMemFree:          200 kB\nBuffers:           1 kB\nCached:           300 kB\n"
       "MemAvailable:     999 kB\n",
       7, 1000, 200, 300, 0},
      {"SwapTotal:        1 kB\n", 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    // The 9s show that the reader resets its outputs: a value that is not found has to come back
    // as 0, not as what the caller had there.
    uint32_t total = 9, free_kb = 9, cached = 9, avail = 9;
    EXPECT_EQ(read_mem_status(fixture("mem", c.text).c_str(), &total, &free_kb, &cached, &avail), c.found);
    EXPECT_EQ(total, c.total);
    EXPECT_EQ(free_kb, c.free_kb);
    EXPECT_EQ(cached, c.cached);
    EXPECT_EQ(avail, c.avail);
  }
}

TEST_F(SysValues, CpuLoadOncePerTenSeconds) {
  cpu_sample s;
  std::string stat = fixture("stat", "cpu  100 0 100 800 0 0 0 0 0 0\ncpu0 1 2 3\n");
  const time_t t0 = 1000000;
  // There are no earlier counters to compare with yet, so the first call gives 500 without the
  // 0x8000 mark.
  EXPECT_EQ(cpu_load_sample(s, stat.c_str(), t0), 500);      // first sample
  EXPECT_EQ(cpu_load_sample(s, stat.c_str(), t0 + 9), 500);  // too early: last value, no new mark
  fixture("stat", "cpu  200 0 200 1300 100 0 0 0 0 0\n");    // busy 200 of 800
  // The counters grew by 100 user, 100 system, 500 idle and 100 in the fifth column, 800 together.
  // Busy are 200 of them, so 250 in tenths of a percent. The bit 0x8000 marks a newly measured
  // value and is absent when the old one is repeated.
  EXPECT_EQ(cpu_load_sample(s, stat.c_str(), t0 + 10), 0x8000 | 250);
  EXPECT_EQ(cpu_load_sample(s, stat.c_str(), t0 + 12), 250);

  // No stat file: 65534, and the next call tries again at once.
  std::remove(stat.c_str());
  // A failed read must not start a new ten-second wait, which is why the next call can use the
  // same time t0 + 20 and still gets a measurement.
  EXPECT_EQ(cpu_load_sample(s, stat.c_str(), t0 + 20), 65534);
  fixture("stat", "cpu  200 0 200 1300 100 0 0 0\n");  // idle tick-less: delta 0 counts as 1
  EXPECT_EQ(cpu_load_sample(s, stat.c_str(), t0 + 20), 0x8000);
  fixture("stat", "intr 1 2\n");
  // A file without a cpu line gives 65535. Unlike the missing file, this is stored as the last
  // value, so the early repeat below loses the top bit and returns 32767.
  EXPECT_EQ(cpu_load_sample(s, stat.c_str(), t0 + 30), 65535);
  EXPECT_EQ(cpu_load_sample(s, stat.c_str(), t0 + 31), 65535 & 0x7FFF);
}

TEST(SysValuesFs, UsageText) {
  // 1000 blocks of 4096 bytes are 4000k; the 250 free ones are 1000k, which leaves 3000k or 75.0%
  // used.
  EXPECT_EQ(format_fs_stat(4096, 1000, 250),
            "Total       4000k  Used       3000k (75.0%)  Free       1000k (25.0%)");
  // A block smaller than 1024 bytes counts as 0k, so all sizes are 0 and the percentages have to
  // come out as 0.0 instead of dividing by zero.
  EXPECT_EQ(format_fs_stat(512, 1000, 250), "Total          0k  Used          0k ( 0.0%)  Free          0k ( 0.0%)");
  EXPECT_NE(get_fs_stat("/").find("Total "), std::string::npos);
  EXPECT_EQ(get_fs_stat("/nonexistent/qovd"), "");
}

TEST_F(SysValues, CpuModelsWithTheirBogomips) {
  std::string arm =
      "Processor\t: ARMv7 Processor rev 4 (v7l)  \nprocessor\t: 0\nBogoMIPS\t: 38.40\n"
      "processor\t: 1\nBogoMIPS\t: 38.40\n\nHardware\t: BCM2835\n";
  // Here the model name appears once for both processors, so they share one entry and their
  // bogomips are joined with a plus. The blanks after the name are removed.
  EXPECT_EQ(page_of([&](int s) { write_cpuinfo_from(s, fixture("arm", arm).c_str()); }),
            "  CPU(1): ARMv7 Processor rev 4 (v7l) [38.40 + 38.40 bogomips]\n");
  std::string x86 =
      "processor\t: 0\nmodel name\t: Intel A\nbogomips\t: 4000.00\nprocessor\t: 1\nmodel name\t: Intel A\n"
      "bogomips\t: 4000.10\n";
  // A model name per processor gives an entry each, even when the names are equal. Entries are
  // numbered from 1 although the file counts from 0.
  EXPECT_EQ(page_of([&](int s) { write_cpuinfo_from(s, fixture("x86", x86).c_str()); }),
            "  CPU(1): Intel A [4000.00 bogomips]\n  CPU(2): Intel A [4000.10 bogomips]\n");
  EXPECT_EQ(page_of([&](int s) { write_cpuinfo_from(s, fixture("plain", "model name: M\nmodel name: N\n").c_str()); }),
            "  CPU(1): M\n  CPU(2): N\n");
  EXPECT_EQ(page_of([&](int s) { write_cpuinfo_from(s, at("/fixture/none").c_str()); }), "");
}

TEST_F(SysValues, DutyCycleOnlyFromAFreshFile) {
  const std::string file = "/var/cache/qovd_dutycycle.txt";
  // Moves the file's access and modification times back, so that its age can be tested without
  // waiting.
  auto age_file = [&](long seconds) {
    struct timeval tv[2];
    gettimeofday(&tv[0], nullptr);
    tv[0].tv_sec -= seconds;
    tv[1] = tv[0];
    utimes(at(file).c_str(), tv);
  };
  EXPECT_EQ(page_of(write_dutycycle), "");
  // Just the first line yields output: the second has no tab-separated fields, and the third has
  // nan where a number is needed.
  put(file, "BidCos-RF\tKEQ0000001\t12\nbroken line\nHmIP\tX\tnan\n");
  age_file(5);
  std::string page = page_of(write_dutycycle);
  // The age is worked out when the page is written, so a second may have passed since age_file(5).
  EXPECT_TRUE(page == "  RFD-DutyCycle(-5s): (BidCos-RF) (KEQ0000001) = <b>12%</b>\n" ||
              page == "  RFD-DutyCycle(-6s): (BidCos-RF) (KEQ0000001) = <b>12%</b>\n")
      << page;
  age_file(999);
  EXPECT_EQ(page_of(write_dutycycle), "");
}

TEST_F(SysValues, MountsSkipPseudoFileSystems) {
  std::string mounts =
      "proc /proc proc rw,nosuid 0 0\nsysfs /sys sysfs rw 0 0\ndevpts /dev/pts devpts rw 0 0\n"
      "tmpfs /tmp tmpfs rw,nosuid,nodev 0 0\n/dev/x /nonexistent/qovd ext4 ro 0 0\n";
  // Of the five mounts, proc, sysfs and devpts are left out. tmpfs stays, since it holds real
  // files.
  std::string page = page_of([&](int s) { write_df_from(s, fixture("mounts", mounts).c_str()); });
  std::string tmp_line = "  <a href='?sid=<!SID!>&file=/tmp'>Filesystem:</a> /tmp               tmpfs    (rw) Total ";
  EXPECT_EQ(page.rfind(tmp_line, 0), 0u) << page;
  // The usage text is empty for a path that cannot be examined, so the line ends right after the
  // mount mode but is still listed.
  EXPECT_NE(page.find("\n  <a href='?sid=<!SID!>&file=/nonexistent/qovd'>Filesystem:</a> /nonexistent/qovd  "
                      "ext4     (ro) \n"),
            std::string::npos)
      << page;
  EXPECT_EQ(page.find("/proc"), std::string::npos);
  EXPECT_EQ(std::count(page.begin(), page.end(), '\n'), 2);
}

TEST_F(SysValues, DirectoryCountAndCacheDrop) {
  put("/d/a", "");
  put("/d/b", "");
  put("/d/.hidden", "");
  // The hidden file is not counted, which leaves a and b.
  EXPECT_EQ(count_dirfiles(at("/d").c_str()), 2);
  EXPECT_EQ(count_dirfiles(at("/missing").c_str()), 0);

  // Placed below the test root, so the 3 lands in this file and the kernel's own switch is not
  // touched.
  put("/proc/sys/vm/drop_caches", "");
  free_linux_cache();
  EXPECT_EQ(get("/proc/sys/vm/drop_caches"), "3");
}

}  // namespace
