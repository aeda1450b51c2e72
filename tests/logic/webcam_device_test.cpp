// Webcam devices: settings, snapshots, control commands, the image cache,
// the image view and the timer's events, with curl played by a stand-in.
#include <gtest/gtest.h>
#include <utime.h>

#include <filesystem>

#include "logic/celvano_records.h"
#include "logic/webcam_exec.h"
#include "tests/logic/celvano_fixture.h"

namespace {

using celvano_test::CelvanoEnv;
using strings = std::vector<std::string>;

class WebcamDevice : public CelvanoEnv {
 protected:
  void SetUp() override {
    CelvanoEnv::SetUp();
    std::filesystem::copy_file(std::string(QOVD_SOURCE_DIR) + "/data/qovd.inc", root + "qovd.inc");
    cam = add<celvano_cam_rec>(4001);
    set(cam, -1, "IP_DNS_ADR", "cam");
    set(cam, -1, "USER", "admin");
    set(cam, -1, "PASS", "p@ss");
  }
  void TearDown() override {
    webcam_command_seconds = 60;
    CelvanoEnv::TearDown();
  }
  void config(const std::string& text) {
    write(root + "webcamconfig.ini", text);
    // A new modification time whatever the clock's resolution.
    static time_t bump = time(nullptr);
    bump += 10;
    utimbuf t{bump, bump};
    utime((root + "webcamconfig.ini").c_str(), &t);
  }
  std::string snapdir() const { return base + "/snap/QOV9104001/"; }
  uint8_t flags_of(int16_t channel, const char* name) const {
    const param_rec* p = get_device_paramset_rec(cam, channel, name);
    return p ? param_flags(p) : 0xFF;
  }
  void timer() { cam->_check_timer(cam, 0); }

  celvano_cam_rec* cam = nullptr;
};

TEST_F(WebcamDevice, SettingsAndTheirReadBack) {
  const struct {
    int16_t channel;
    const char* name;
    const char* value;
    const char* reads;  // the name read back
    const char* as;
  } rows[] = {
      {1, "RELOAD", "5", "RELOAD", "10"},        {1, "STREAM", "3", "STREAM", "3"},
      {1, "STREAM", "4", "STREAM", "4"},         {1, "RELOAD", "0", "RELOAD", "10"},  // ignored in CACHE mode
      {3, "SET_BRIGHTNESS", "200", "BRIGHTNESS", "200"},
      {3, "SET_MOTION", "1", "MOTION", "1"},     {-1, "USER", " ad  min ", "USER", "admin"},
      {-1, "IP_DNS_ADR", "cam;reboot", "IP_DNS_ADR", "cam"},  // refused
      {-1, "PORT", "8080", "PORT", "8080"},      {2, "CLEANUP", "0", "CLEANUP", "0"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.name) + "=" + r.value);
    set(cam, r.channel, r.name, r.value);
    EXPECT_EQ(get(cam, r.channel, r.reads), r.as);
  }
  EXPECT_EQ(cam->flags & CAM_STREAM_MASK, 0u) << "CACHE clears the stream bits";
  EXPECT_EQ(set(cam, -1, "IP_DNS_ADR", "$(id)"), 1) << "nothing to report";
  set(cam, 1, "STREAM", "0");
  set(cam, 1, "RELOAD", "0");
  set(cam, 1, "STREAM", "4");
  EXPECT_EQ(get(cam, 1, "RELOAD"), "60") << "CACHE with no reload";
}

TEST_F(WebcamDevice, SnapshotsGoRoundTheRing) {
  config("1 img 2 http://<ip>/a http://<ip>/b?u=<user>&p=<pass> http://<ip>/c\n");
  set(cam, 2, "SNAPSHOTS", "10");
  cam->snapshot_index = 8;
  script("after", "echo \"$QOVD_SNAPDIR $QOVD_SNAPFILE $#\" >> \"$(dirname \"$0\")/after.log\"\n");
  set(cam, 2, "CMD_EXEC", root + "after");
  EXPECT_EQ(set(cam, 2, "SEND", "1"), 0);
  EXPECT_EQ(cam->snapshot_index, 1);
  wait_children();
  EXPECT_EQ(files_in(snapdir()), (strings{"QOV9104001_000.jpg", "QOV9104001_008.jpg", "QOV9104001_009.jpg"}));
  const auto curl = calls("curl");
  ASSERT_EQ(curl.size(), 3u);
  EXPECT_EQ(curl[0], (strings{"-s", "-o", snapdir() + "QOV9104001_008.jpg$", "http://cam/a"}));
  EXPECT_EQ(curl[1][3], "http://cam/b?u=admin&p=p%40ss");
  EXPECT_EQ(curl[2][2], snapdir() + "QOV9104001_000.jpg$");
  EXPECT_EQ(read(root + "after.log"), snapdir() + " QOV9104001_008.jpg 0\n" + snapdir() +
                                          " QOV9104001_009.jpg 0\n" + snapdir() + " QOV9104001_000.jpg 0\n");
  EXPECT_TRUE(cam->flags & CAM_IMAGE_DUE);
}

TEST_F(WebcamDevice, SnapshotCommandsGetTheTemporaryFileAndFailuresLeaveNothing) {
  script("grab", "printf X > \"$2\"; echo \"$1|$2\" > \"$(dirname \"$0\")/grab.log\"\n");
  config("1 img 2 " + root + "grab <opt1>\n");
  set(cam, -1, "P_OPTION_1", "a b; touch " + base + "/pwned");
  set(cam, 2, "SEND", "1");
  wait_children();
  EXPECT_EQ(read(root + "grab.log"), "a b; touch " + base + "/pwned|" + snapdir() + "QOV9104001_000.jpg$\n");
  EXPECT_EQ(files_in(snapdir()), (strings{"QOV9104001_000.jpg"}));
  EXPECT_FALSE(exists(base + "/pwned"));

  config("1 img 2 http://<ip>/a http://<ip>/b\n");
  write(root + "curl.exit", "7");
  set(cam, 2, "SEND", "1");
  wait_children();
  EXPECT_EQ(calls("curl").size(), 1u) << "the first failure ends the child";
  EXPECT_EQ(files_in(snapdir()), (strings{"QOV9104001_000.jpg"})) << "no file, no temporary file";
  EXPECT_EQ(cam->snapshot_index, 3) << "the numbers were taken all the same";

  config("2 img 2 http://x/\n");
  cam->flags = 0;
  EXPECT_EQ(set(cam, 2, "SEND", "1"), 1) << "no template for the type";
  EXPECT_TRUE(cam->flags & CAM_IMAGE_DUE);
}

TEST_F(WebcamDevice, ControlCommandRunsOncePerChange) {
  config("1 img 0 http://<ip>/still\n"
         "1 ptz 3 http://<ip>/ptz?d=3 http://<ip>/two\n"
         "1 ptz 3 http://<ip>/three\n"
         "1 sw 1 http://<ip>/on\n");
  EXPECT_EQ(set(cam, 1, "PTZ_CMD", "3"), 0);
  EXPECT_EQ(child_list.front().description, "WEBCAM_CTRL(QOV9104001)");
  EXPECT_EQ(set(cam, 1, "PTZ_CMD", "3"), 1);
  EXPECT_EQ(set(cam, 1, "PTZ_CMD", "-1"), 1);
  EXPECT_EQ(set(cam, 1, "PTZ_CMD", "4"), 1) << "no template for 4";
  EXPECT_EQ(child_list.size(), 1u);
  wait_children();
  EXPECT_EQ(calls("curl"), (std::vector<strings>{{"-s", "-o", "/dev/null", "http://cam/ptz?d=3"},
                                                 {"-s", "-o", "/dev/null", "http://cam/two"},
                                                 {"-s", "-o", "/dev/null", "http://cam/three"}}));
  EXPECT_EQ(get(cam, 1, "PTZ_CMD"), "3");
  EXPECT_EQ(set(cam, 4, "STATE", "1"), 0);
  EXPECT_EQ(get(cam, 4, "STATE"), "1");
}

TEST_F(WebcamDevice, FailedControlStepEndsTheSequenceUnlessCurlOnlyDistrustsTheCertificate) {
  config("1 img 0 x\n1 ir 2 https://<ip>/a https://<ip>/b\n1 ir 0 https://<ip>/c https://<ip>/d\n");
  write(root + "curl.exit", "7");
  set(cam, 1, "IR", "2");
  wait_children();
  EXPECT_EQ(calls("curl").size(), 1u);
  write(root + "curl.exit", "60");
  set(cam, 1, "IR", "0");
  wait_children();
  EXPECT_EQ(calls("curl").size(), 3u);
}

TEST_F(WebcamDevice, DeadCameraIsGivenUp) {
  webcam_command_seconds = 1;
  param[P_LOGFILE] = base + "/qovd.log";
  config("1 img 0 x\n1 ptz 1 http://<ip>/move\n");
  write(root + "curl.sleep", "30");
  const auto t0 = std::chrono::steady_clock::now();
  set(cam, 1, "PTZ_CMD", "1");
  wait_children();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
  EXPECT_EQ(calls("curl").size(), 1u);
  EXPECT_NE(read(base + "/qovd.log")
                .find("QOV9104001:0 timeout(1s) " + webcam_curl_path() + " -s -o /dev/null \"http://cam/move\""),
            std::string::npos);
}

// Whether a process still runs (a zombie does not).
bool alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const size_t paren = line.rfind(')');
  return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] != 'Z';
}

TEST_F(WebcamDevice, StoppingTheDaemonsChildrenEndsTheirCommands) {
  config("1 img 0 x\n1 ptz 1 http://<ip>/move\n");
  write(root + "curl.sleep", "30");
  set(cam, 1, "PTZ_CMD", "1");
  pid_t curl = 0;
  for (int i = 0; i < 200 && !curl; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    curl = static_cast<pid_t>(std::atoi(read(root + "curl.pid").c_str()));
  }
  ASSERT_GT(curl, 0);
  const auto t0 = std::chrono::steady_clock::now();
  kill_child_pgids();
  wait_children();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  for (int i = 0; i < 100 && alive(curl); i++) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(alive(curl));
}

TEST_F(WebcamDevice, CacheModeFetchesInTheBackgroundOneChildAtATime) {
  auto& ccu = receiver();
  config("1 img 2 http://<user>:<pass>@<ip>/snap.jpg http://<ip>/ignored\n");
  set(cam, 1, "STREAM", "4");
  EXPECT_EQ(get(cam, 1, "IMAGE"), " ") << "nothing cached yet";
  write(root + "curl.sleep", "1");
  cam->last_image -= 61;
  timer();
  ASSERT_EQ(running_children(), 1);
  cam->last_image -= 61;
  timer();
  EXPECT_EQ(running_children(), 1) << "a reload waits for the one that runs";
  wait_children();
  const std::string cached = base + "/cache/QOV9104001/QOV9104001.jpg";
  EXPECT_EQ(read(cached), "JPEG");
  EXPECT_FALSE(exists(base + "/cache/QOV9104001/QOV9104001_.jpg"));
  EXPECT_EQ(calls("curl"), (std::vector<strings>{{"-s", "-o", base + "/cache/QOV9104001/QOV9104001_.jpg",
                                                  "http://admin:p%40ss@cam/snap.jpg"}}));
  // The first timer pass reported the empty view; the child reports the cached image.
  ASSERT_TRUE(ccu.wait_events(2));
  const strings got = received();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], "QOV9104001:1.IMAGE= ");
  EXPECT_NE(got[1].find("<img src=\"/addons/qovd/index.ccc?file=" + cached + "&"), std::string::npos) << got[1];
}

TEST_F(WebcamDevice, ImageViewFromTextBlock) {
  config("1 img 0 http://<user>:<pass>@<ip>/still.jpg\n1 img 1 http://<ip>/live\n");
  set(cam, 1, "STREAM", "2");
  set(cam, 1, "WIDTH", "320");
  const std::string view = get(cam, 1, "IMAGE");
  EXPECT_NE(view.find("qovcam-image qovcam-large-stream"), std::string::npos) << view;
  EXPECT_NE(view.find("<a href=\"http://cam/live\" target=\"_blank\"><img src=\"http://admin:p%40ss@cam/still.jpg\" "
                      "width=\"320\" height=\"240\" alt=\"Webcam Image\""),
            std::string::npos)
      << view;
  EXPECT_EQ(view.find("Snapshots"), std::string::npos);
  std::filesystem::create_directories(snapdir());
  EXPECT_NE(get(cam, 1, "IMAGE").find("file=" + snapdir() + "&hide=1&efilter=.jpg&title=QOV9104001+Webcam+Snapshots&img=240"),
            std::string::npos);
  std::filesystem::remove(snapdir());

  // A block that takes other values than the view gives is not used.
  write(root + "qovd.inc", "##57\n<img src=\"%s\" alt=\"%s\" %n>\n");
  EXPECT_EQ(get(cam, 1, "IMAGE"), " ");
}

TEST_F(WebcamDevice, TimerReportsWhatChanged) {
  auto& ccu = receiver();
  config("7 img 0 http://<ip>/s\n7 info 0 Cam7000 by someone\n");
  timer();  // what the settings of the set-up changed
  ASSERT_TRUE(ccu.wait_events(1));
  ccu.clear_records();
  set(cam, 3, "SET_MOTION", "1");
  set(cam, 3, "SET_BRIGHTNESS", "200");
  set(cam, -1, "TYPE", "7");
  timer();
  ASSERT_TRUE(ccu.wait_events(4));
  const strings got = received();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0], "QOV9104001:1.INFO=Cam7000");
  EXPECT_EQ(got[1].rfind("QOV9104001:1.IMAGE=", 0), 0u);
  EXPECT_EQ(got[2], "QOV9104001:3.MOTION=1");
  EXPECT_EQ(got[3], "QOV9104001:3.BRIGHTNESS=200");
  EXPECT_EQ(cam->flags & (CAM_IMAGE_DUE | CAM_MOTION_DUE | CAM_INFO_DUE | CAM_BRIGHTNESS_DUE), 0u);
  set(cam, -1, "TYPE", "8");
  EXPECT_EQ(get(cam, 1, "INFO"), "TYPE 8");
}

TEST_F(WebcamDevice, ProbeOffersTheControlsTheConfigurationHas) {
  config("1 img 0 http://<ip>/s\n");
  get(cam, 1, "IMAGE");
  timer();
  EXPECT_EQ(flags_of(1, "PTZ_CMD"), 2);
  config("1 img 0 http://<ip>/s\n1 img 2 http://<ip>/snap\n1 ptz 5 http://<ip>/p\n1 reset 0 http://<ip>/r\n");
  cam->firmware = "1.0";
  get(cam, 1, "IMAGE");
  timer();
  EXPECT_EQ(flags_of(1, "PTZ_CMD"), 1);
  EXPECT_EQ(flags_of(2, "SEND"), 1);
  EXPECT_EQ(flags_of(2, "RESET"), 1);
  EXPECT_EQ(flags_of(1, "IR"), 2);
  EXPECT_EQ(flags_of(4, "STATE"), 2);
  EXPECT_EQ(*cam->firmware, "") << "announced anew";
  EXPECT_EQ(cam->flags & CAM_HAS_MASK, CAM_HAS_SNAP | CAM_HAS_RESET | CAM_HAS_PTZ);
}

TEST_F(WebcamDevice, CleanupRemovesTheSnapshots) {
  std::filesystem::create_directories(snapdir());
  write(snapdir() + "QOV9104001_000.jpg", "x");
  write(snapdir() + "QOV9104001_001.jpg", "x");
  cam->snapshot_index = 2;
  set(cam, 2, "CLEANUP", "1");
  EXPECT_FALSE(exists(snapdir()));
  EXPECT_EQ(cam->snapshot_index, 0);
}

}  // namespace
