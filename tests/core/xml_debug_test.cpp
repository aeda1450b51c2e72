/*
 * Checks the debug copies that the XML parser leaves in /tmp of the system root. save_raw_xml
 * writes a text under a name made of the process id and a running number, and create_xml_tree uses
 * the debug bits to decide whether a copy stays. The running number outlives a single test, so the
 * tests compare numbers with each other and not with fixed values.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "core/sysroot.h"
#include "core/xml_tree.h"

namespace fs = std::filesystem;

namespace {

// A fresh system root with its own /tmp for the debug copies.
class XmlDebug : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qovd_xmldbg_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
    fs::create_directories(root + "/tmp");
    // A value set before the test is put back in TearDown; had_old keeps an unset variable apart
    // from an empty one.
    const char* old = getenv("QOVD_SYSROOT");
    had_old = old != nullptr;
    if (old) old_root = old;
    setenv("QOVD_SYSROOT", root.c_str(), 1);
  }
  void TearDown() override {
    if (had_old) {
      setenv("QOVD_SYSROOT", old_root.c_str(), 1);
    } else {
      unsetenv("QOVD_SYSROOT");
    }
    fs::remove_all(root);
  }
  int copies() const {
    int n = 0;
    // rfind with position 0 tests for the prefix only.
    for (auto& e : fs::directory_iterator(root + "/tmp"))
      if (e.path().filename().string().rfind("xmldbg_", 0) == 0) ++n;
    return n;
  }
  static std::string read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  // The names carry no system root, so they match "/tmp/" here but need sys_path before the file
  // can be opened. A name of another form gives -1.
  static int number_of(const std::string& name) {
    std::smatch m;
    std::regex re("^/tmp/xmldbg_" + std::to_string(getpid()) + "_([0-9]{4,})\\.xml$");
    if (!std::regex_match(name, m, re)) return -1;
    return std::stoi(m[1]);
  }
  std::string root, old_root;
  bool had_old = false;
};

TEST_F(XmlDebug, TwoCopiesLeftOnDiskGetConsecutiveNumbers) {
  // The name goes into a string at once, so a later call cannot change what a holds.
  std::string a = save_raw_xml(0, "<a/>");
  std::string b = save_raw_xml(0, "<b/>");
  ASSERT_GT(number_of(a), 0) << a;
  EXPECT_EQ(number_of(b), number_of(a) + 1);
  EXPECT_EQ(read(sys_path(a)), "<a/>");
  EXPECT_EQ(read(sys_path(b)), "<b/>");
  // An empty text writes nothing and names the last copy.
  EXPECT_EQ(std::string(save_raw_xml(0, "")), b);
  // An unknown mode gives null and writes nothing, so the count below stays at 2.
  EXPECT_EQ(save_raw_xml(7, "x"), nullptr);
  EXPECT_EQ(copies(), 2);
}

TEST_F(XmlDebug, CopiesAreKeptByTheDebugBits) {
  char good[] = "<r>1</r>";
  char bad[] = "<r></x>";
  // The second argument makes the tree copy its texts, which leaves good unchanged for the second
  // parse.
  xml_node* t = create_xml_tree(good, 1, 0);
  free_xml_tree(t);
  EXPECT_EQ(copies(), 0) << "no debug bits, no copy";

  t = create_xml_tree(good, 1, 1);
  ASSERT_NE(t, nullptr);
  free_xml_tree(t);
  EXPECT_EQ(copies(), 0) << "bit 0 removes the copy of a good document";

  EXPECT_EQ(create_xml_tree(bad, 0, 1), nullptr);
  ASSERT_EQ(copies(), 1) << "bit 0 keeps the copy of a failed document";
  // With mode 0, a null text writes nothing and just returns the last name.
  std::string kept = save_raw_xml(0, nullptr);
  EXPECT_EQ(read(sys_path(kept)), "<r></x>") << "the copy is taken before parsing in place";

  char good2[] = "<s/>";
  t = create_xml_tree(good2, 0, 2);
  ASSERT_NE(t, nullptr);
  free_xml_tree(t);
  EXPECT_EQ(copies(), 2) << "bit 1 keeps every copy";
  EXPECT_EQ(number_of(save_raw_xml(0, nullptr)), number_of(kept) + 1);
}

TEST_F(XmlDebug, PlantedLinksAreNotWrittenThrough) {
  std::string first = save_raw_xml(0, "x");
  save_raw_xml(1, nullptr);
  // Process id and running number make the next name predictable, so the link can be placed
  // exactly where the next copy would go.
  int next = number_of(first) + 1;
  char name[64];
  snprintf(name, sizeof name, "/tmp/xmldbg_%d_%04d.xml", static_cast<int>(getpid()), next);
  std::string victim = root + "/victim";
  { std::ofstream(victim) << "keep"; }
  ASSERT_EQ(symlink(victim.c_str(), sys_path(name).c_str()), 0);

  std::string got = save_raw_xml(0, "payload");
  EXPECT_EQ(number_of(got), next + 1) << "the linked name counts as taken";
  EXPECT_EQ(read(victim), "keep");
  EXPECT_EQ(read(sys_path(got)), "payload");

  // Mode 2 removes the last copy itself, never a link's target.
  save_raw_xml(2, nullptr);
  // Only the latest copy goes; the file that the link points to must keep its text.
  EXPECT_FALSE(fs::exists(sys_path(got)));
  EXPECT_EQ(read(victim), "keep");
}

}  // namespace
