// Loading the paramset store: the round trip of every device, the choice of
// file with its fallbacks, and the reading loop over headers and family
// lines.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>

#include "registry/family_table.h"
#include "registry/paramset_store.h"
#include "tests/registry/test_family_env.h"

namespace {

class StoreLoad : public StoreEnv {
 protected:
  // A small valid store holding one test device with the given number.
  static std::string store_with(int number) {
    return "0 0\n2.13.1 1\n28 01001 HM-RC-19\n TEST " + std::to_string(number) +
           " 0.000 0 0\nEOF\n";
  }
  // The number of the loaded device 28.1001, or -1.
  static int loaded_number() {
    device* d = internal_find_device(28, 1001);
    return d ? as_store_test(d)->number : -1;
  }
  void reload() {
    clear_device_list();
    load_current_paramsets();
  }
};

TEST_F(StoreLoad, RoundTripOfEveryDevice) {
  automount = 1;
  device* a = add_store_test_device(28, 1001);
  a->base = "HM-RC-19";
  auto* ta = as_store_test(a);
  ta->number = 42;
  ta->factor = 1.5f;
  ta->enabled = 1;
  ta->mode = 2;
  ta->label = "line one\nline two\r~0A~7E end";
  ta->pass = std::string(5000, 'p');  // far beyond the traditional 500-character lines
  ta->state[1] = 1;
  ta->level[2] = 0.25f;
  ta->counter[2] = 99;
  ta->select[1] = 2;
  ta->text[2] = " spaced text ";
  device* b = add_store_test_device(90, 3);
  b->base = "HM-CC-TC";
  as_store_test(b)->number = 7;
  ASSERT_NE(internal_add_device(17, 5, "HM-X", 0, nullptr, nullptr), nullptr);  // bare head
  device* c = add_store_test_device(90, 4);  // no base
  as_store_test(c)->number = 8;
  save_current_paramsets(SAVE_COPY_ALWAYS);
  const std::string first = read(tmp_file());

  automount = 0;
  reload();
  std::vector<std::pair<int, int>> order;
  for (device* d = device_list; d; d = d->next) order.emplace_back(d->type, d->serial);
  EXPECT_EQ(order, (std::vector<std::pair<int, int>>{{17, 5}, {28, 1001}, {90, 3}, {90, 4}}));
  EXPECT_EQ(automount, 1);

  device* la = internal_find_device(28, 1001);
  auto* l = as_store_test(la);
  EXPECT_EQ(la->base, "HM-RC-19");
  EXPECT_EQ(la->firmware, "1.6") << "the firmware text is the family's version";
  EXPECT_EQ(l->number, 42);
  EXPECT_FLOAT_EQ(l->factor, 1.5f);
  EXPECT_EQ(l->enabled, 1);
  EXPECT_EQ(l->mode, 2);
  EXPECT_EQ(l->label, "line one\nline two\r~0A~7E end");
  EXPECT_EQ(l->pass, std::string(5000, 'p'));
  EXPECT_EQ(l->state[1], 1);
  EXPECT_FLOAT_EQ(l->level[2], 0.25f);
  EXPECT_EQ(l->counter[2], 99);
  EXPECT_EQ(l->select[1], 2);
  EXPECT_EQ(l->text[2], " spaced text ");
  EXPECT_EQ(as_store_test(internal_find_device(90, 3))->number, 7);
  EXPECT_EQ(internal_find_device(90, 3)->base, "HM-CC-TC");
  EXPECT_FALSE(internal_find_device(90, 4)->base) << "a header without base word";
  EXPECT_EQ(as_store_test(internal_find_device(90, 4))->number, 8);
  EXPECT_EQ(internal_find_device(17, 5)->base, "HM-X");

  // Parameters are declared once per device, after the whole store was read;
  // the loader's finishing call goes to the last device of the run.
  for (device* d = device_list; d; d = d->next) {
    if (d->type == 17) continue;
    EXPECT_EQ(as_store_test(d)->syncs, 1);
    EXPECT_NE(get_device_paramset_rec(d, 1, "STATE"), nullptr);
    EXPECT_EQ(as_store_test(d)->finishing_loads, d->type == 90 && d->serial == 4 ? 1 : 0);
  }

  // Saved again, the store is the same.
  save_current_paramsets(0);
  EXPECT_EQ(read(tmp_file()), first);
}

TEST_F(StoreLoad, FileChoiceAndFallbacks) {
  const struct {
    const char* tmp;   // none: absent
    const char* root;
    const char* bak;
    int number;        // of the device loaded, -1 none
  } rows[] = {
      {"0 0\nEOF", "R", nullptr, 2},     // 7 bytes or less: ignored
      {"0 0\nEOF\n", "R", nullptr, -1},  // 8 bytes: an empty but complete store
      {"T", "R", "B", 1},
      {nullptr, "R", "B", 2},
      {nullptr, nullptr, "B", 3},
      {nullptr, nullptr, nullptr, -1},
      // A file without its EOF line is not trusted while a complete one exists.
      {"T-", "R", "B", 2},
      {"T-", "R-", "B", 3},
      {"T-", "R-", "B-", 2},  // none complete: the first in order, never a cut /tmp file
      {nullptr, "R-", nullptr, 2},
      {"T<", "R", nullptr, 2},  // a /tmp file older than qovd.ps is not taken
      {"garbage garbage\nEOF\n", "R", nullptr, 2},  // no store frame: not complete
  };
  int i = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(i++);
    for (const std::string& f : {tmp_file(), root_file(), bak_file()}) std::remove(f.c_str());
    auto place = [&](const char* form, const std::string& path, int number) {
      if (!form) return;
      std::string text = form;
      if (text.size() <= 2) {
        text = store_with(number);
        if (form[1] == '-') text.resize(text.size() - 4);  // cut off "EOF\n"
      }
      write(path, text);
      // The /tmp file is the newest unless the row makes it older.
      const bool make_older = text.size() > 1 && form[1] == '<';
      const timespec when[2] = {{time(nullptr) + (make_older ? -100 : 10), 0}, {time(nullptr) + (make_older ? -100 : 10), 0}};
      if (path == tmp_file()) utimensat(AT_FDCWD, path.c_str(), when, 0);
    };
    place(r.root, root_file(), 2);
    place(r.bak, bak_file(), 3);
    place(r.tmp, tmp_file(), 1);
    reload();
    EXPECT_EQ(loaded_number(), r.number);
  }
}

// A newer /tmp copy with fewer devices loads, but the richer store stays:
// rotated once to qovd.ps.bak and then kept there, however often it saves.
TEST_F(StoreLoad, RicherStoreIsKeptFromRotation) {
  std::string five = "0 0\n2.13.1 1\n";
  for (int n = 1; n <= 5; n++) five += "28 0100" + std::to_string(n) + " HM-RC-19\n TEST " + std::to_string(n) + " 0.000 0 0\n";
  five += "EOF\n";
  write(root_file(), five);
  write(tmp_file(), store_with(7));
  const timespec later[2] = {{time(nullptr) + 10, 0}, {time(nullptr) + 10, 0}};
  utimensat(AT_FDCWD, tmp_file().c_str(), later, 0);
  for (int start = 0; start < 2; start++) {
    reload();
    EXPECT_EQ(loaded_number(), 7);
    for (int save = 0; save < 3; save++) save_current_paramsets(SAVE_COPY_ALWAYS);
    EXPECT_EQ(read(bak_file()), five) << "start " << start;
  }
}

// A save killed half-way leaves its work file in /tmp or in the root
// directory; the next start removes them, and only them: the user's copies
// beside the store stay whatever their names, so do an earlier version's
// leftovers and names that only look like a work file.
TEST_F(StoreLoad, LeftoverWorkFilesAreRemovedAtStart) {
  write(root_file(), store_with(2));
  const std::string tmp = sysroot + "/tmp/";
  const std::string removed[] = {tmp + ".qovd.ps.sav.saving-Ab12Cd", rootdir + ".qovd.ps.saving-x9YZ0q",
                                 rootdir + ".qovd.ps.saving-201219"};
  const std::string kept[] = {
      // copies as users name them, and an earlier version's leftovers
      rootdir + "qovd.ps.backup", rootdir + "qovd.ps.201219", rootdir + "qovd.ps.bak2", rootdir + "qovd.ps.bak123",
      rootdir + "qovd.ps.2026-12-19", rootdir + "qovd.ps.Ab12Cd", tmp + "qovd.ps.sav.Ab12Cd",
      tmp + "qovd.ps.sav.backup",
      // near misses: the other folder's stem, seven characters, a '-', no
      // leading '.', another stem, another marker
      tmp + ".qovd.ps.saving-Ab12Cd", rootdir + ".qovd.ps.sav.saving-Ab12Cd", rootdir + ".qovd.ps.saving-Ab12Cde",
      rootdir + ".qovd.ps.saving-Ab-2Cd", rootdir + "qovd.ps.saving-Ab12Cd", rootdir + ".qovd.psx.saving-Ab12Cd",
      rootdir + ".qovd.ps.saving_Ab12Cd"};
  for (const std::string& f : removed) write(f, "half");
  for (const std::string& f : kept) write(f, "kept: not a work file");
  // Only regular files of the daemon's own user are removed.
  const std::string user_file = rootdir + "mine";
  write(user_file, "the user's");
  const std::string link = rootdir + ".qovd.ps.saving-L1nk00";
  ASSERT_EQ(symlink(user_file.c_str(), link.c_str()), 0);
  const std::string folder = rootdir + ".qovd.ps.saving-F0lder";
  std::filesystem::create_directory(folder);
  const std::string foreign = rootdir + ".qovd.ps.saving-0ther0";
  write(foreign, "another user's");
  const bool chowned = geteuid() == 0 && chown(foreign.c_str(), 4242, 4242) == 0;

  reload();
  for (const std::string& f : removed) EXPECT_FALSE(std::filesystem::exists(f)) << f;
  for (const std::string& f : kept) EXPECT_EQ(read(f), "kept: not a work file") << f;
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(read(user_file), "the user's");
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  if (chowned) {
    EXPECT_EQ(read(foreign), "another user's");
  }
  EXPECT_EQ(loaded_number(), 2);
}

TEST_F(StoreLoad, TmpFileMustBeTheDaemonsOwnRegularFile) {
  write(root_file(), store_with(2));
  const std::string elsewhere = rootdir + "other.ps";
  write(elsewhere, store_with(1));
  ASSERT_EQ(symlink(elsewhere.c_str(), tmp_file().c_str()), 0);
  reload();
  EXPECT_EQ(loaded_number(), 2) << "a link at the /tmp place is not followed";

  std::remove(tmp_file().c_str());
  ASSERT_EQ(mkfifo(tmp_file().c_str(), 0600), 0);
  reload();
  EXPECT_EQ(loaded_number(), 2) << "a FIFO is not opened for reading";

  std::remove(tmp_file().c_str());
  write(tmp_file(), store_with(1));
  if (geteuid() == 0) {
    ASSERT_EQ(chown(tmp_file().c_str(), 4242, 4242), 0);
    reload();
    EXPECT_EQ(loaded_number(), 2) << "another user's file is ignored";
    ASSERT_EQ(chown(tmp_file().c_str(), 0, 0), 0);
  }
  reload();
  EXPECT_EQ(loaded_number(), 1);
}

TEST_F(StoreLoad, ReadingLoop) {
  write(root_file(),
        "0 0\n"
        "2.13.1\n"                              // no automount number: unchanged
        " stray blank-led line\n\n"             // skipped before a header
        "garbage\n"                             // no header: skipped
        "17 00004 HM-X\n LINE OF AN UNKNOWN FAMILY\n MORE\n"  // bare device, lines skipped
        "28 01001 HM-RC-19\n TEST 5 0.5 1 1\n"
        "28 01002\n TEST 6 0 0 0\n"             // header without base
        "90 00001 HM-CC-TC\n"                   // no family lines at all
        "EOF\n"
        "28 01003 AFTER-EOF\n");
  automount = 9;
  reload();
  EXPECT_EQ(automount, 9);
  std::vector<std::pair<int, int>> order;
  for (device* d = device_list; d; d = d->next) order.emplace_back(d->type, d->serial);
  EXPECT_EQ(order, (std::vector<std::pair<int, int>>{{17, 4}, {28, 1001}, {28, 1002}, {90, 1}}));
  EXPECT_EQ(as_store_test(internal_find_device(28, 1001))->number, 5);
  EXPECT_EQ(as_store_test(internal_find_device(28, 1002))->number, 6);
  EXPECT_FALSE(internal_find_device(28, 1002)->base);
  EXPECT_EQ(internal_find_device(90, 1)->base, "HM-CC-TC");
}

TEST_F(StoreLoad, TruncatedStoreKeepsTheDevicesReadSoFar) {
  write(root_file(), "0 0\n2.13.1 0\n28 01001 A\n TEST 1 0 0 0\n28 01002 B\n TES");
  reload();
  ASSERT_NE(internal_find_device(28, 1001), nullptr);
  ASSERT_NE(internal_find_device(28, 1002), nullptr);
  EXPECT_EQ(as_store_test(internal_find_device(28, 1001))->number, 1);
}

TEST_F(StoreLoad, BaseWordIsLimited) {
  write(root_file(), "0 0\n2.13.1 0\n28 01001 " + std::string(100, 'B') + "\nEOF\n");
  reload();
  device* d = internal_find_device(28, 1001);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->base, std::string(63, 'B'));
}

TEST(StoreText, EscapesRoundTrip) {
  const struct {
    std::string text, stored;
  } rows[] = {
      {"plain", "plain"},
      {"a\nb", "a~0Ab"},
      {"\r\n", "~0D~0A"},
      {"~0A", "~7E0A"},
      {"~7E", "~7E7E"},
      {"~22 ~0a ~", "~22 ~0a ~"},  // other escapes are left to the commands
      {"", ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(store_escape_text(r.text), r.stored);
    EXPECT_EQ(store_unescape_text(r.stored), r.text);
    EXPECT_EQ(store_escape_text(r.text).find('\n'), std::string::npos);
  }
}

TEST(StoreText, WholeLines) {
  char* buf = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&buf, &size);
  const std::string long_line(100000, 'x');
  std::fprintf(f, "%s\nshort\nlast", long_line.c_str());
  std::fclose(f);
  f = fmemopen(buf, size, "r");
  std::string line;
  ASSERT_TRUE(read_paramset_line(f, line));
  EXPECT_EQ(line, long_line + "\n");
  ASSERT_TRUE(read_paramset_line(f, line));
  EXPECT_EQ(line, "short\n");
  ASSERT_TRUE(read_paramset_line(f, line));
  EXPECT_EQ(line, "last");
  EXPECT_FALSE(read_paramset_line(f, line));
  EXPECT_TRUE(line.empty());
  std::fclose(f);
  std::free(buf);
  EXPECT_FALSE(read_paramset_line(nullptr, line));
}

}  // namespace

namespace {

// A device that no family here builds (a stick type without its family, a
// gateway type, a type without any family) keeps its header and lines, in
// their place between the served devices, through every load and save.
TEST_F(StoreLoad, BlocksNoFamilyLoadsSurviveEverySaveByteForByte) {
  // Types 2 and 25 as in a daemon without their families.
  const device_constructor families[] = {device_constructors[2], device_constructors[25]};
  device_constructors[2] = device_constructors[25] = nullptr;
  struct restore {
    const device_constructor* families;
    ~restore() {
      device_constructors[2] = families[0];
      device_constructors[25] = families[1];
    }
  } restore_families{families};
  const std::string stick = "02 00001 HM-LC-Sw1-Pl\nFS20 1234 00 0 0\n C 1 2 3\n \n";
  const std::string bare = "17 00005 HM-X\r\n K 1\n";
  const std::string meter = "25 02001 HM-ES-TX-WM\n WMBUS 4711 ~0A\n";
  const std::string served = "28 01001 HM-RC-19\n TEST 5 0.500 1 1\n";
  write(root_file(), "0 0\n2.13.1 0\n" + stick + bare + meter + served + "EOF\n");
  reload();
  EXPECT_EQ(internal_find_device(2, 1), nullptr) << "not served";
  EXPECT_NE(internal_find_device(17, 5), nullptr) << "a bare head, as before";
  ASSERT_NE(internal_find_device(28, 1001), nullptr);

  std::string saved;
  for (int restart = 0; restart < 3; restart++) {
    SCOPED_TRACE(restart);
    save_current_paramsets(SAVE_COPY_ALWAYS);
    const std::string text = read(root_file());
    for (const std::string* block : {&stick, &bare, &meter})
      EXPECT_NE(text.find(*block), std::string::npos) << *block;
    // In list order: 2, 17, 25 kept, 28 served.
    EXPECT_LT(text.find(stick), text.find(bare));
    EXPECT_LT(text.find(bare), text.find(meter));
    EXPECT_LT(text.find(meter), text.find("28 01001"));
    if (restart) {
      EXPECT_EQ(text, saved) << "every save writes the same store";
    }
    saved = text;
    reload();
  }
  EXPECT_EQ(as_store_test(internal_find_device(28, 1001))->number, 5);

  // Deleting the bare device drops its block; the others stay.
  EXPECT_EQ(internal_delete_device(17, 5), 1);
  save_current_paramsets(SAVE_COPY_ALWAYS);
  const std::string after = read(root_file());
  EXPECT_EQ(after.find("17 00005"), std::string::npos);
  EXPECT_NE(after.find(stick), std::string::npos);
  EXPECT_NE(after.find(meter), std::string::npos);
}

TEST_F(StoreLoad, KeptBlockWithoutFamilyLinesStaysReadable) {
  // The end mark right after a header is the end mark, not a family line;
  // so is one that ends the file without its line end. Taken into the block,
  // it would be written back as a line of its own and end the next load
  // before the devices behind it. Type 41 as in a daemon without its family.
  const device_constructor family = device_constructors[41];
  device_constructors[41] = nullptr;
  struct restore {
    device_constructor family;
    ~restore() { device_constructors[41] = family; }
  } restore_family{family};
  for (const char* end : {"EOF\n", "EOF"}) {
    SCOPED_TRACE(end);
    // Only this store to choose from: no copy of an earlier save.
    std::filesystem::remove(root_file() + ".bak");
    std::filesystem::remove(sysroot + "/tmp/qovd.ps.sav");
    write(root_file(), std::string("0 0\n2.13.1 0\n28 01001 HM-RC-19\n TEST 5 0 0 0\n41 00009 HM-X\n") + end);
    reload();
    save_current_paramsets(SAVE_COPY_ALWAYS);
    const std::string saved = read(root_file());
    EXPECT_NE(saved.find("\n41 00009 HM-X\n \nEOF\n"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("EOF"), saved.rfind("EOF")) << "one end mark";
    reload();
    ASSERT_NE(internal_find_device(28, 1001), nullptr);
    save_current_paramsets(SAVE_COPY_ALWAYS);
    EXPECT_EQ(read(root_file()), saved);
  }
}

}  // namespace
