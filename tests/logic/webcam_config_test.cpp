// The webcam configuration file: entries, blocks, the choice of file and
// the per-device cache.
#include <gtest/gtest.h>
#include <utime.h>

#include "logic/webcam_config.h"
#include "tests/logic/celvano_fixture.h"

namespace {

using celvano_test::CelvanoEnv;

class WebcamConfig : public CelvanoEnv {
 protected:
  std::string file() const { return root + "webcamconfig.ini"; }
  std::optional<std::string> lookup(uint16_t type, const char* key, int16_t number, webcam_config_cache* c = nullptr) {
    return read_webcam_config_positions(file().c_str(), type, key, number, c);
  }
  // Gives the file another modification time.
  void touch(const std::string& path, time_t when) {
    utimbuf t{when, when};
    utime(path.c_str(), &t);
  }
};

TEST_F(WebcamConfig, EntriesBlocksAndMultiLineValues) {
  write(file(),
        "# cameras\n"
        "4 img 0 other\n"
        "5   img  0   u1 with  blanks\n"
        "comment inside the block\n"
        "5 img 0 u2\n"
        "5 img 1 s1\n"
        "5 img 0 u3\n"
        "5 info 0 \n"
        "5 ptz 1 p1\n"
        "5 ptz -2 neg\n"
        "6 img 0 six\n"
        "5 sw 0 never seen\n");
  EXPECT_EQ(lookup(5, "img", 0), "u1 with blanks\nu2");
  EXPECT_EQ(lookup(5, "img", 1), "s1");
  EXPECT_EQ(lookup(5, "img", -1), "u1 with blanks\nu2");
  EXPECT_EQ(lookup(5, "ptz", -1), "p1");
  EXPECT_EQ(lookup(5, "ptz", -2), "p1") << "any negative number takes the first entry";
  EXPECT_EQ(lookup(5, "info", 0), "") << "an empty value matches";
  EXPECT_EQ(lookup(5, "sw", 0), std::nullopt) << "a second block of a type is never seen";
  EXPECT_EQ(lookup(6, "img", 0), "six");
  EXPECT_EQ(lookup(7, "img", 0), std::nullopt);
  EXPECT_EQ(get_webcam_config_file(file().c_str(), 0, "img", 0, nullptr), std::nullopt);
  EXPECT_EQ(get_webcam_config_file(file().c_str(), 5, "", 0, nullptr), std::nullopt);
  EXPECT_EQ(get_webcam_config_file(file().c_str(), 5, "ptz", 1, nullptr), "p1");
}

TEST_F(WebcamConfig, CacheKeepsTheBlockPositionAndImageTemplates) {
  const std::string head = "1 img 0 a\n2 img 0 b\n";
  write(file(), head + "3 img 0 c0\n3 img 2 c2\n3 ptz 1 c-ptz\n");
  webcam_config_cache cache;
  EXPECT_EQ(lookup(3, "img", 2, &cache), "c2");
  EXPECT_EQ(cache.position, head.size());
  EXPECT_TRUE(cache.flags & WCC_PROBE) << "first fill";
  EXPECT_EQ(cache.img[2], "c2");
  cache.flags = 0;
  EXPECT_EQ(lookup(3, "ptz", 1, &cache), "c-ptz") << "read from the remembered position";
  // The cached image template is answered without the file.
  const struct stat before = [&] { struct stat st{}; stat(file().c_str(), &st); return st; }();
  write(file(), head + "3 img 0 c0\n3 img 2 XX\n3 ptz 1 c-ptz\n");  // same size
  touch(file(), before.st_mtime);
  EXPECT_EQ(lookup(3, "img", 2, &cache), "c2");
  EXPECT_FALSE(cache.flags & WCC_PROBE);
  // A new modification time drops the cache and asks for a probe.
  touch(file(), before.st_mtime + 10);
  EXPECT_EQ(lookup(3, "img", 2, &cache), "XX");
  EXPECT_TRUE(cache.flags & WCC_PROBE);
}

TEST_F(WebcamConfig, ChoiceBetweenConfiguredAndDefaultFile) {
  webcam_config_cache cache;
  EXPECT_EQ(get_webcam_config(3, "img", 0, cache, 1), std::nullopt) << "neither file exists";
  EXPECT_EQ(cache.flags & WCC_FILE_MASK, 0);

  write(root + WEBCAM_DEFAULT_FILE, "3 img 0 from-default\n3 ptz 0 pd\n");
  write(file(), "4 img 0 other type only\n");
  EXPECT_EQ(get_webcam_config(3, "img", 0, cache, 1), "from-default");
  EXPECT_EQ(cache.flags & WCC_FILE_MASK, WCC_FILE_DEFAULT);

  // The choice sticks until the file goes away.
  write(file(), "3 img 0 configured\n");
  EXPECT_EQ(get_webcam_config(3, "ptz", 0, cache, 1), "pd");
  std::remove((root + WEBCAM_DEFAULT_FILE).c_str());
  EXPECT_EQ(get_webcam_config(3, "img", 0, cache, 1), "configured");
  EXPECT_EQ(cache.flags & WCC_FILE_MASK, WCC_FILE_CONFIGURED);
  EXPECT_EQ(get_webcam_config(3, "ptz", 0, cache, 0), std::nullopt);
  EXPECT_EQ(get_webcam_config(0, "img", 0, cache, 1), std::nullopt);
}

}  // namespace
