/*
 * Reads numbered text blocks back from a qovd.inc file that each test writes into a temporary
 * root. A call to get_text finds the file through the global rootdir, indexes it in the global
 * tindex and returns the cleaned text of one block. Most tests write a small file and compare the
 * block text; the last one takes the shipped data file and checks its placeholders and script
 * endings.
 */
#include <chrono>
#include <cstring>
#include <thread>

#include "core/ini_file.h"
#include "core/textblocks.h"
#include "tests/core/tmp_root.h"

namespace {

class TextBlocks : public TmpRoot {
 protected:
  // The base class has to run first, because it creates the folder that root names. The file name
  // is appended to rootdir directly, hence the closing slash.
  void SetUp() override {
    TmpRoot::SetUp();
    rootdir = root + "/";
    file = rootdir + "qovd.inc";
  }
  void TearDown() override {
    rootdir.clear();
    TmpRoot::TearDown();
  }
  // Keeps an absent block apart from an empty one, which gives "".
  std::string text(int n) {
    auto t = get_text(n);
    return t ? *t : "<none>";
  }
  std::string file;
};

TEST_F(TextBlocks, CommentsAreSkippedAndLinesKept) {
  write_file(file, "##1\na\n|comment\nb\n##2\nc\n");
  EXPECT_EQ(text(1), "a\nb\n");
  EXPECT_EQ(text(2), "c\n");
}

TEST_F(TextBlocks, BlanksCarriageReturnsAndEmptyLinesFold) {
  write_file(file, "head line outside any block\n##3\r\n   x    y  z\r\n    \r\n\n\tq\r\n##4\n");
  // Leading and repeated blanks and the carriage return go, and lines left empty vanish, but the
  // tab before q is kept.
  EXPECT_EQ(text(3), "x y z\n\tq\n");
  EXPECT_EQ(text(4), "");
}

TEST_F(TextBlocks, BackslashJoinsLines) {
  write_file(file, "##5\nstring s = \"a\" # \\\n  \"b\";\nWrite(s);  \\  \nnext\n");
  // Blanks behind the backslash do not stop the join, and the blanks around it fold to one. A '#'
  // inside a line is ordinary text.
  EXPECT_EQ(text(5), "string s = \"a\" # \"b\";\nWrite(s); next\n");
}

TEST_F(TextBlocks, HeaderAbove99StartsNoBlock) {
  write_file(file, "##1\none\n##150\nhidden\n##2\ntwo\n");
  EXPECT_EQ(text(1), "one\n");
  EXPECT_EQ(text(2), "two\n");
  EXPECT_EQ(text(150), "<none>");
  // "one\n" is 4 bytes: the "##150" line ends block 1 even though it opens no other.
  EXPECT_EQ(tindex[1].length, 4u);
}

TEST_F(TextBlocks, IndexGrowsForHighBlockNumbers) {
  write_file(file, "##80\neighty\n");
  EXPECT_EQ(build_text_index(file.c_str()), 80);
  EXPECT_EQ(tindex.size(), 81u);
  EXPECT_EQ(text(80), "eighty\n");
  EXPECT_EQ(text(81), "<none>");
}

TEST_F(TextBlocks, UnknownNumbersAndMissingFileGiveNone) {
  EXPECT_EQ(text(1), "<none>");
  write_file(file, "##1\none\n");
  EXPECT_EQ(text(0), "<none>");
  EXPECT_EQ(text(-1), "<none>");
  EXPECT_EQ(text(7), "<none>");
  EXPECT_EQ(text(75), "<none>");
  // The result is the highest index, one less than the table size: 74 for the 75 entries present
  // without a file.
  EXPECT_EQ(build_text_index(path("missing").c_str()), 74);
  EXPECT_EQ(tindex.size(), 75u);
}

TEST_F(TextBlocks, LongCommentLinesStayComments) {
  write_file(file, "##1\n|" + std::string(600, 'c') + "\nbody\n");
  EXPECT_EQ(text(1), "body\n");
}

TEST_F(TextBlocks, ChangedFileIsReadAgain) {
  write_file(file, "##1\nold\n");
  EXPECT_EQ(text(1), "old\n");
  // This text is longer than the first, so the change shows in the file size too.
  write_file(file, "##1\nnew\n##2\nmore\n");
  EXPECT_EQ(text(1), "new\n");
  EXPECT_EQ(text(2), "more\n");
  // Same size, other content: the modification time tells.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  write_file(file, "##1\nNEW\n##2\nMORE\n");
  EXPECT_EQ(text(2), "MORE\n");
}

// The conversions of a printf format, in order ("%%" left out).
std::string conversions(const std::string& f) {
  std::string out;
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i] != '%') continue;
    if (f[i + 1] == '%') {
      ++i;
      continue;
    }
    // Flags, width, precision and 'l' are passed over, so "%04ld" adds just 'd'.
    size_t j = i + 1;
    while (j < f.size() && std::strchr("-+ #0123456789.l", f[j])) ++j;
    out += f[j];
    i = j;
  }
  return out;
}

TEST_F(TextBlocks, ShippedBlocksTakeTheirPlaceholders) {
  std::filesystem::copy_file(std::string(QOVD_SOURCE_DIR) + "/data/qovd.inc", file);
  struct {
    int block;
    // One letter for each argument a formatting call must supply, in this order.
    const char* conversions;
    bool script;
  } cases[] = {
      {15, "s", true},   {17, "ssss", true}, {18, "s", true},     {20, "", true},  {21, "", true},
      {28, "s", true},   {57, "ssssdds", false}, {72, "", true},  {74, "", true},
  };
  for (auto& c : cases) {
    auto t = get_text(c.block);
    ASSERT_TRUE(t) << c.block;
    EXPECT_EQ(conversions(*t), c.conversions) << c.block;
    if (c.script) {
      // The ending is 13 characters long; on a shorter text the unsigned subtraction below would
      // wrap and substr would throw.
      ASSERT_GE(t->size(), 13u);
      EXPECT_EQ(t->substr(t->size() - 13), "id = \"DONE\";\n") << c.block;
      EXPECT_EQ(t->find("\n|"), std::string::npos) << c.block;
    }
  }
}

}  // namespace
