// The packets decoded by an independent Art-Net dissector (tshark on a
// loopback capture), when tshark is installed and may capture.
#include "tests/lumfade/lumfade_fixture.h"

#include <map>
#include <regex>

using namespace lftest;

namespace {

// Compares what tshark reads from the wire with what the test's own receiver got. The test finds
// tshark on the PATH, spawns it on the loopback with its output going to files under root, and
// waits for its capture message before running the program twice. Once tshark has exited,
// parse_frames turns its text into one record per packet. A tshark that is absent or cannot
// capture skips the test, while one that misses the packets fails it.
std::string find_in_path(const std::string& prog) {
  const char* path = getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string d; std::getline(dirs, d, ':');) {
    std::string p = d + "/" + prog;
    if (access(p.c_str(), X_OK) == 0) return p;
  }
  return "";
}

// One packet as tshark printed it; fields maps a label such as "Universe" to the text after the
// colon.
struct decoded {
  std::map<std::string, std::string> fields;
  std::vector<int> dmx;  // index 0 is channel 1
};

// Frames of `tshark -O artnet,dmx_chan` text output.
std::vector<decoded> parse_frames(const std::string& text) {
  std::vector<decoded> out;
  std::regex field("^\\s+(ID|OpCode|ProtVer|Sequence|Physical|Universe|Length): (.*)$");
  // A row of levels: the number of its first channel, a colon, then decimal values.
  std::regex chans("^\\s*([0-9]+):\\s+([0-9 ]+)$");
  std::smatch m;
  for (const std::string& line : lines_of(text)) {
    if (line.rfind("Frame ", 0) == 0) {
      out.emplace_back();
      continue;
    }
    // Text ahead of the first "Frame " line has no record to go into.
    if (out.empty()) continue;
    if (std::regex_match(line, m, field)) {
      out.back().fields[m[1]] = m[2];
    } else if (std::regex_match(line, m, chans)) {
      // The row's channel number is not used: values are appended in print order, so a row "1: 5
      // 255 7" fills indexes 0 to 2.
      std::stringstream vals(m[2].str());
      for (int v; vals >> v;) out.back().dmx.push_back(v);
    }
  }
  return out;
}

}  // namespace

TEST_F(lumfade_test, TsharkDecodesArtDmx) {
  std::string tshark = find_in_path("tshark");
  if (tshark.empty()) GTEST_SKIP() << "tshark is not installed: no independent Art-Net check";

  std::string out = root + "/tshark.out", err = root + "/tshark.err";
  std::string filter = "udp and dst host " + rx.ip + " and dst port 6454";
  // tshark ends by itself after two packets or 30 seconds. The decimal options matter because
  // parse_frames reads the rows as decimal numbers.
  std::vector<std::string> args{tshark, "-i", "lo", "-f", filter, "-c", "2", "-a", "duration:30", "-l", "-n",
                                "-O", "artnet,dmx_chan",
                                "-o", "dmx_chan.dmx_disp_chan_val_type:Decimal",
                                "-o", "dmx_chan.dmx_disp_chan_nr_type:Decimal",
                                "-o", "dmx_chan.dmx_disp_col_count:16"};
  std::vector<char*> argv;
  // argv points into the strings of args, so args must stay unchanged until the spawn.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Sends tshark's temporary files to the test directory; the inherited TMPDIR is left out below
  // so that the name occurs once.
  std::vector<std::string> env{"TMPDIR=" + root};
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "TMPDIR=", 7) != 0) env.push_back(*e);
  std::vector<char*> envp;
  // Pointers are taken only after env is complete, since a later push_back could move the strings.
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid;
  ASSERT_EQ(posix_spawn(&pid, tshark.c_str(), &fa, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&fa);

  // Polls every 10 ms; true means the child has exited and was reaped, whatever its exit status.
  auto ended = [&](int timeout_ms) {
    for (int i = 0; i < timeout_ms / 10; ++i) {
      if (waitpid(pid, nullptr, WNOHANG) == pid) return true;
      usleep(10000);
    }
    return false;
  };
  bool capturing = false;
  // Waits at least 15 seconds for the message, and stops early if tshark exits.
  for (int i = 0; i < 1500 && !capturing; ++i) {
    if (read_file(err).find("Capturing on") != std::string::npos) capturing = true;
    else if (waitpid(pid, nullptr, WNOHANG) == pid) break;
    else usleep(10000);
  }
  if (!capturing) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    GTEST_SKIP() << "tshark cannot capture on lo here: " << read_file(err);
  }
  usleep(300000);  // the capture child settles after announcing itself

  // Universe 0x0102 is 1 * 256 + 2 = 258; its two bytes differ, so swapped bytes would show up as
  // 513.
  run_result r = run(0x0102, {"1", "0", "1:5", "2:255", "3:7", "512:200"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Sends the second packet, which must still carry the levels set by the first run.
  r = run(0x0102, {"w", "0", "all"});
  EXPECT_EQ(r.status, 0) << r.err;
  auto received = rx.take();
  ASSERT_EQ(received.size(), 2u);

  if (!ended(30000)) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    FAIL() << "tshark did not see both packets: " << read_file(err);
  }
  auto frames = parse_frames(read_file(out));
  // tshark may also have exited on its time limit, so the number of frames is checked separately.
  ASSERT_EQ(frames.size(), 2u) << read_file(out);
  for (size_t f = 0; f < frames.size(); ++f) {
    const decoded& d = frames[f];
    EXPECT_EQ(d.fields.at("ID"), "Art-Net");
    EXPECT_EQ(d.fields.at("OpCode"), "ArtDMX (0x5000)");
    EXPECT_EQ(d.fields.at("ProtVer"), "14");
    EXPECT_EQ(d.fields.at("Sequence"), "0");
    EXPECT_EQ(d.fields.at("Physical"), "0");
    EXPECT_EQ(d.fields.at("Universe"), "258");
    EXPECT_EQ(d.fields.at("Length"), "512");
    // Must hold before the loop below indexes all 512 channels.
    ASSERT_EQ(d.dmx.size(), 512u);
    for (int ch = 1; ch <= 512; ++ch)
      ASSERT_EQ(d.dmx[ch - 1], received[f].level(ch)) << "frame " << f << " channel " << ch;
    EXPECT_EQ(d.dmx[0], 5);
    EXPECT_EQ(d.dmx[1], 255);
    EXPECT_EQ(d.dmx[2], 7);
    EXPECT_EQ(d.dmx[511], 200);
  }
}
