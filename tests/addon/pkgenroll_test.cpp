// pkgenroll run as the built program on add-on lists under a temporary system root.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <optional>

#include "tests/harness/program_run.h"

namespace {

// Starts with a slash because it is appended directly to the temporary root, which the program
// gets as QOVD_SYSROOT.
const char* const kListRel = "/usr/local/etc/config/hm_addons.cfg";

// One run of the program: the files and id it gets, then what it must leave and print. The rows
// fill the members by position, so a new member belongs at the end with a default. An absent list
// or descr differs from an empty one, which is a file with no content.
struct EnrollCase {
  const char* name;
  std::optional<std::string> list;   // none: no list file
  std::optional<std::string> descr;  // none: no description argument
  std::string id;
  std::string want_list;  // the list file afterwards
  std::string want_out;
  int want_status = 0;
  std::string want_err = "";  // "$LIST" and "$DESCR" stand for the paths
  // descr must still hold a value, even an empty one, or the argument itself is left out.
  bool descr_missing = false;  // the description argument names no file
};

// Puts the paths of the run into an expected message, as the temporary folder is known only then.
// Each search starts again at the front, so a path must not contain the token it replaces.
std::string with_paths(std::string s, const std::string& list, const std::string& descr) {
  for (auto [token, value] : {std::pair{std::string("$LIST"), list}, std::pair{std::string("$DESCR"), descr}}) {
    for (size_t at; (at = s.find(token)) != std::string::npos;) s.replace(at, token.size(), value);
  }
  return s;
}

// Lets the test framework print a failing case by its name instead of its raw bytes.
std::ostream& operator<<(std::ostream& os, const EnrollCase& c) { return os << c.name; }

class PkgEnroll : public ::testing::TestWithParam<EnrollCase> {};

// The 29 letters are a prefix of the 40, so the two long-key cases can tell a whole comparison
// from one that stops early. Both strings must stay above kCases, which copies them while it is
// being initialised.
const std::string kLong40(40, 'k');
const std::string kLong29(29, 'k');

// An entry is a word at the top level with a braced value after it; words inside a value or
// without one are no keys. The first match is removed and the new entry goes to the end: in
// ReplaceEntry, qov leaves its place between a and b and comes back behind b. Blanks are compacted
// even when the id is not found. In the error cases the expected list is the input byte for byte,
// including its line breaks.
const EnrollCase kCases[] = {
    {"RemoveNestedEntry", "a {1} qov {x {y}} b {2}", std::nullopt, "qov", "a {1} b {2}", "del(qov)\n", 0},
    {"ReplaceEntry", "a {1} qov {x {y}} b {2}", "{name Test}\n", "qov", "a {1} b {2} qov {name Test}",
     "del(qov)\nset(qov)\n", 0},
    {"BlankDescriptionOnlyRemoves", "a {1} qov {x {y}} b {2}", " \n\t \n", "qov", "a {1} b {2}", "del(qov)\n", 0},
    {"EmptyListGetsEntryWithoutLeadingBlank", "", "{name Test}", "qov", "qov {name Test}", "set(qov)\n", 0},
    {"BlankListCountsAsEmpty", " \n\n\t", "{v}", "qov", "qov {v}", "set(qov)\n", 0},
    {"EmptyListStaysEmpty", "", std::nullopt, "qov", "", "", 0},
    {"CompactsRunsOfBlanksAndControls", "  a \n {  b\tc } d", std::nullopt, "zz", "a {b c} d", "", 0},
    {"UnknownIdStillCompacts", "\n  a {\n    1\n  }\n\tb   {2 }\n", std::nullopt, "qov", "a {1} b {2}", "", 0},
    {"UnknownIdAppends", "a {1}\n", "{\n  url /x\n}\n", "qov", "a {1} qov {url /x}", "set(qov)\n", 0},
    {"DescriptionIsCompacted", "a {1}", "  {name  {Two   Words} }  x\n", "qov", "a {1} qov {name {Two Words}} x",
     "set(qov)\n", 0},
    {"RemoveLastEntryLeavesNoBlank", "a {1} qov {x}", std::nullopt, "qov", "a {1}", "del(qov)\n", 0},
    {"RemoveFirstEntry", "qov {x} a {1}", std::nullopt, "qov", "a {1}", "del(qov)\n", 0},
    {"RemoveOnlyEntry", "qov {x}\n", std::nullopt, "qov", "", "del(qov)\n", 0},
    {"OnlyFirstMatchRemoved", "qov {1} a {2} qov {3}", std::nullopt, "qov", "a {2} qov {3}", "del(qov)\n", 0},
    {"KeyRightBeforeBrace", "a{1} qov{2} b {3}", std::nullopt, "qov", "a{1} b {3}", "del(qov)\n", 0},
    {"KeyMatchIsExact", "qovd {1} QOV {2} qo {3} qov {4}", std::nullopt, "qov", "qovd {1} QOV {2} qo {3}",
     "del(qov)\n", 0},
    {"TopLevelWordIsNoEntry", "qov a {1} junk qov {2} tail", std::nullopt, "qov", "qov a {1} junk tail",
     "del(qov)\n", 0},
    {"IdInsideValueIsNoKey", "a {qov {1}} b {2}", std::nullopt, "qov", "a {qov {1}} b {2}", "", 0},
    {"UnclosedValueRunsToEnd", "a {1} qov {x {y}", std::nullopt, "qov", "a {1}", "del(qov)\n", 0},
    {"UnclosedOtherValueSwallowsRest", "b {open qov {x}", std::nullopt, "qov", "b {open qov {x}", "", 0},
    {"LongKeyComparedWhole", kLong40 + " {1} a {2}", std::nullopt, kLong40, "a {2}", "del(" + kLong40 + ")\n", 0},
    {"LongKeyNotMatchedByItsPrefix", kLong40 + " {1} a {2}", std::nullopt, kLong29, kLong40 + " {1} a {2}", "", 0},
    {"HighBytesKept", "caf\xc3\xa9 {K\xc3\xa4se\xc2\xa0x}\n qov {1}", std::nullopt, "qov",
     "caf\xc3\xa9 {K\xc3\xa4se\xc2\xa0x}", "del(qov)\n", 0},
    // Errors leave the list as it was (a missing one is not created).
    {"MissingList", std::nullopt, "{v}", "qov", "", "", 1, "ERR: open($LIST) No such file or directory\n"},
    {"MissingDescription", "a {1}\n qov {2}\n", "", "qov", "a {1}\n qov {2}\n", "", 1,
     "ERR: open($DESCR) No such file or directory\n", true},
    // An id that is no single word would leave an entry that swallows others.
    {"IdWithBraceRefused", "a {1}", "{v}", "x {", "a {1}", "", 1,
     "ERR: id(x {) must be a word without blanks, braces or control characters\n"},
    {"IdWithBlankRefused", "a {1}", "{v}", "x y", "a {1}", "", 1,
     "ERR: id(x y) must be a word without blanks, braces or control characters\n"},
    {"IdWithClosingBraceRefused", "a {1}", std::nullopt, "x}", "a {1}", "", 1,
     "ERR: id(x}) must be a word without blanks, braces or control characters\n"},
    {"IdWithControlRefused", "a {1}", "{v}", "x\ty", "a {1}", "", 1,
     "ERR: id(x\ty) must be a word without blanks, braces or control characters\n"},
    {"EmptyIdRefused", "a {1}", "{v}", "", "a {1}", "", 1,
     "ERR: id() must be a word without blanks, braces or control characters\n"},
    // So would a description whose braces do not match.
    {"UnclosedDescriptionRefused", "a {1} qov {2}", "{name x", "qov", "a {1} qov {2}", "", 1,
     "ERR: descr($DESCR) braces do not match\n"},
    {"StrayClosingBraceRefused", "a {1}", "}{v}", "qov", "a {1}", "", 1, "ERR: descr($DESCR) braces do not match\n"},
};

// Runs one row: sets up the files, starts the program, then compares status, both outputs and the
// list.
TEST_P(PkgEnroll, RewritesListAsExpected) {
  const EnrollCase& c = GetParam();
  TempDir tmp;
  std::string list_path = tmp.path() + kListRel;
  if (c.list) {
    write_file(list_path, *c.list);
  } else {
    // The folder is made without the file, so that the list itself is the only thing missing.
    std::filesystem::create_directories(std::filesystem::path(list_path).parent_path());
  }
  std::vector<std::string> args = {bin_path("pkgenroll"), c.id};
  std::string descr_path = tmp.path() + "/descr.txt";
  if (c.descr) {
    // With descr_missing the path is still passed as an argument, but nothing is written there.
    if (!c.descr_missing) write_file(descr_path, *c.descr);
    args.push_back(descr_path);
  }

  ProgramResult r = run_program(args[0], args, {"QOVD_SYSROOT=" + tmp.path()});

  EXPECT_EQ(r.status, c.want_status);
  EXPECT_EQ(r.out, c.want_out);
  // Compared in full, so an unexpected extra message fails the case as well.
  EXPECT_EQ(r.err, with_paths(c.want_err, list_path, descr_path));
  if (c.list) {
    EXPECT_EQ(read_file(list_path), c.want_list);
  } else {
    // The failed run must not have created a list.
    EXPECT_FALSE(std::filesystem::exists(list_path));
  }
}

// The row names become part of the test names, so they must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Lists, PkgEnroll, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// No system root is set here: the program is expected to end with the usage before it needs a
// list.
TEST(PkgEnrollCommandLine, WithoutArgumentsPrintsUsage) {
  std::string prog = bin_path("pkgenroll");
  ProgramResult r = run_program(prog, {prog}, {});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "pkgenroll Version 1.0\nusage: " + prog + " <id> [<descr>]\n");
}

// The two extra words must change neither the status nor the entry made from the first two
// arguments.
TEST(PkgEnrollCommandLine, FurtherArgumentsAreIgnored) {
  TempDir tmp;
  write_file(tmp.path() + kListRel, "a {1}");
  write_file(tmp.path() + "/d", "{v}");
  std::string prog = bin_path("pkgenroll");
  ProgramResult r = run_program(prog, {prog, "qov", tmp.path() + "/d", "extra", "more"},
                                {"QOVD_SYSROOT=" + tmp.path()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(tmp.path() + kListRel), "a {1} qov {v}");
}

TEST(PkgEnrollFiles, UnreadableListIsReportedWithLength) {
  TempDir tmp;
  // A directory opens for reading but yields no bytes.
  std::filesystem::create_directories(tmp.path() + kListRel);
  std::string prog = bin_path("pkgenroll");
  ProgramResult r = run_program(prog, {prog, "qov"}, {"QOVD_SYSROOT=" + tmp.path()});
  EXPECT_EQ(r.status, 1);
  // rfind with position 0 tests for a beginning; the system's error text behind it is left open.
  EXPECT_EQ(r.err.rfind("ERR: read(" + tmp.path() + kListRel + ") len(0)", 0), 0u) << r.err;
}

// Opening a FIFO for reading normally waits for a writer, and none comes here. A program that
// opened it plainly would hang, so the test ends only if the kind of file is noticed. The list
// must stay as it was.
TEST(PkgEnrollFiles, DescriptionThatIsNoRegularFileIsRefusedWithoutBlocking) {
  TempDir tmp;
  write_file(tmp.path() + kListRel, "a {1}");
  const std::string fifo = tmp.path() + "/descr";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string prog = bin_path("pkgenroll");
  ProgramResult r = run_program(prog, {prog, "qov", fifo}, {"QOVD_SYSROOT=" + tmp.path()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ERR: open(" + fifo + ") not a regular file\n");
  EXPECT_EQ(read_file(tmp.path() + kListRel), "a {1}");
}

// The list path is a link to a file elsewhere. Replacing the link by a new file would lose it and
// leave the real list old, so the test looks at the link, the target's content and the target's
// mode.
TEST(PkgEnrollFiles, KeepsModeAndFollowsLink) {
  TempDir tmp;
  std::string real = tmp.path() + "/real.cfg";
  std::string list_path = tmp.path() + kListRel;
  write_file(real, "a {1}\nqov {old}\n");
  // Set explicitly, so the mode compared below does not depend on the umask.
  chmod(real.c_str(), 0640);
  std::filesystem::create_directories(std::filesystem::path(list_path).parent_path());
  std::filesystem::create_symlink(real, list_path);

  std::string prog = bin_path("pkgenroll");
  ProgramResult r = run_program(prog, {prog, "qov"}, {"QOVD_SYSROOT=" + tmp.path()});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(std::filesystem::is_symlink(list_path));
  EXPECT_EQ(read_file(real), "a {1}");
  struct stat st;
  ASSERT_EQ(stat(real.c_str(), &st), 0);
  // The mask removes the file type bits and leaves the permissions.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // Nothing is left beside the list.
  int entries = 0;
  // Counts what lies beside the real list; a temporary file left there would make it 2.
  for (const auto& e : std::filesystem::directory_iterator(tmp.path())) entries += e.path() != real;
  EXPECT_EQ(entries, 1);  // the usr/ tree
}

// The old list must survive a write that breaks off. The new content would be longer than the 8
// bytes allowed, so the write cannot complete.
TEST(PkgEnrollFiles, FailedWriteKeepsOldList) {
  TempDir tmp;
  std::string list_path = tmp.path() + kListRel;
  const std::string old = "a {1}\nother {keep me}\nqov {old}\n";
  write_file(list_path, old);
  write_file(tmp.path() + "/d", "{a new and longer value}");

  // A file size limit makes the write fail part way, as a full disk would.
  std::string prog = bin_path("pkgenroll");
  ProgramResult r = run_program(prog, {prog, "qov", tmp.path() + "/d"}, {"QOVD_SYSROOT=" + tmp.path()}, [] {
    // By default this signal ends the process at the limit. Ignored, it lets the write return an
    // error that the program can handle; both the ignored signal and the limit stay in force
    // across exec.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = {8, 8};
    setrlimit(RLIMIT_FSIZE, &lim);
  });
  EXPECT_EQ(r.status, 1);
  // This failure shows in the status alone.
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file(list_path), old);
  int entries = 0;
  for ([[maybe_unused]] const auto& e :
       std::filesystem::directory_iterator(std::filesystem::path(list_path).parent_path()))
    ++entries;
  // Only the list is in its folder, so no half-written file stays behind.
  EXPECT_EQ(entries, 1);
}

}  // namespace
