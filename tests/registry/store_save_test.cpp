// Saving the paramset store: the file frame, when the root copy is made,
// the .bak generation, access rights and the reason of the report.
#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <iterator>

#include "registry/family_table.h"
#include "registry/paramset_store.h"
#include "tests/registry/test_family_env.h"

namespace {

class StoreSave : public StoreEnv {
 protected:
  uint32_t now() const { return static_cast<uint32_t>(time(nullptr)); }
};

// The test family's lines of a device with default values and 2 channels.
std::string family_lines() {
  return " TEST 0 0.000 0 0\n LABEL \n PASS \n CH 1 0 0.000 0 0\n TEXT 1 \n"
         " CH 2 0 0.000 0 0\n TEXT 2 \n";
}

TEST_F(StoreSave, FrameHeadersInListOrderAndFamilyLines) {
  automount = 1;
  add_store_test_device(90, 2)->base.reset();
  add_store_test_device(28, 1001)->base = "HM-RC-19";
  ASSERT_NE(internal_add_device(17, 3, "HM-X", 0, nullptr, nullptr), nullptr);  // bare head
  save_current_paramsets(SAVE_COPY_ALWAYS);
  const std::string expected = "0 0\n2.13.1 1\n"
                               "17 00003 HM-X\n \n"
                               "28 01001 HM-RC-19\n" + family_lines() +
                               "90 00002 \n" + family_lines() +
                               "EOF\n";
  EXPECT_EQ(read(tmp_file()), expected);
  EXPECT_EQ(read(root_file()), expected);
}

TEST_F(StoreSave, EmptyStore) {
  save_current_paramsets(SAVE_COPY_ALWAYS);
  EXPECT_EQ(read(tmp_file()), "0 0\n2.13.1 0\nEOF\n");
}

// A family whose lines end without a line end, or that writes nothing.
void save_unterminated(device*, FILE* f) { std::fputs(" PARA 1", f); }
void save_nothing(device*, FILE*) {}

TEST_F(StoreSave, EveryHeaderStartsALine) {
  device* a = add_store_test_device(28, 1);
  a->_save_paramset = save_unterminated;
  device* b = add_store_test_device(28, 2);
  b->_save_paramset = save_nothing;
  add_store_test_device(28, 3)->base = "B";
  save_current_paramsets(0);
  EXPECT_EQ(read(tmp_file()),
            "0 0\n2.13.1 0\n28 00001 \n PARA 1\n28 00002 \n \n28 00003 B\n" + family_lines() + "EOF\n");
}

TEST_F(StoreSave, LineEndsInTheBaseAreEscaped) {
  add_store_test_device(28, 1)->base = "A\nB";
  save_current_paramsets(0);
  EXPECT_NE(read(tmp_file()).find("28 00001 A~0AB\n"), std::string::npos);
}

TEST_F(StoreSave, NothingBeforeStartUpIsComplete) {
  add_store_test_device(28, 1);
  working = 0;
  save_current_paramsets(SAVE_COPY_ALWAYS);
  EXPECT_FALSE(exists(tmp_file()));
  EXPECT_FALSE(exists(root_file()));
  EXPECT_EQ(last_paramset_copy, 0u);
}

// Waits for a fresh second when the current one is nearly over, so that a
// row's ages hold while its save runs.
static uint32_t fresh_second() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  if (ts.tv_nsec > 700000000) usleep(static_cast<useconds_t>((1000000000 - ts.tv_nsec) / 1000 + 1000));
  return static_cast<uint32_t>(time(nullptr));
}

TEST_F(StoreSave, WhenTheRootCopyIsMade) {
  const struct {
    const char* autosave;
    int flags;
    uint32_t trigger_age;  // 0: no pending change
    uint32_t copy_age;     // since the last copy
    bool copied;
  } rows[] = {
      {nullptr, 0, 0, 0, false},    // AUTOSAVE off: only the /tmp file
      {"0", SAVE_COPY_REMOVE, 0, 0, false},
      {"0", SAVE_COPY_ALWAYS, 0, 0, true},  // the pages' save copies anyway
      {"1", 0, 0, 10, false},
      {"1", 0, 100, 10, false},     // a change younger than 180 s waits
      {"1", 0, 180, 10, false},
      {"1", 0, 181, 10, true},
      {"1", 0, 0, 39599, false},
      {"1", 0, 0, 39600, true},     // at least every 39600 s
      {"1", SAVE_COPY, 0, 10, true},
      {"1", SAVE_COPY_REMOVE, 0, 10, true},
  };
  int i = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(i++);
    const uint32_t t = fresh_second();
    std::remove(root_file().c_str());
    std::remove(bak_file().c_str());
    if (r.autosave)
      param[P_AUTOSAVE] = r.autosave;
    else
      param[P_AUTOSAVE].reset();
    save_paramsets_trigger = {};
    if (r.trigger_age) trigger_saveparamset(28, 1001, 2, t - r.trigger_age, SAVE_SOURCE_VALUE);
    last_paramset_copy = t - r.copy_age;
    save_current_paramsets(r.flags);
    EXPECT_TRUE(exists(tmp_file()) || (r.copied && (r.flags & SAVE_COPY_REMOVE)));
    EXPECT_EQ(exists(root_file()), r.copied);
    if (r.copied) {
      EXPECT_EQ(save_paramsets_trigger.time, 0u) << "the pending change is done";
      EXPECT_EQ(save_paramsets_trigger.source, 0);
      EXPECT_GE(last_paramset_copy, t);
      EXPECT_EQ(exists(tmp_file()), !(r.flags & SAVE_COPY_REMOVE));
    } else {
      EXPECT_EQ(save_paramsets_trigger.time, r.trigger_age ? t - r.trigger_age : 0u);
      EXPECT_EQ(last_paramset_copy, t - r.copy_age);
    }
  }
}

TEST_F(StoreSave, FirstCallStartsTheCopyInterval) {
  param[P_AUTOSAVE] = "1";
  const uint32_t before = now();
  save_current_paramsets(0);
  EXPECT_GE(last_paramset_copy, before);
  EXPECT_FALSE(exists(root_file()));
}

TEST_F(StoreSave, OneBakGenerationOwnerOnly) {
  device* d = add_store_test_device(28, 1001);
  write(root_file(), "old\n");
  chmod(root_file().c_str(), 0644);
  std::vector<std::string> saved;
  for (int n = 1; n <= 3; n++) {
    as_store_test(d)->number = n;
    save_current_paramsets(SAVE_COPY_ALWAYS);
    saved.push_back(read(root_file()));
  }
  EXPECT_EQ(read(bak_file()), saved[1]);
  EXPECT_EQ(read(root_file()), saved[2]);
  EXPECT_NE(saved[1], saved[2]);
  for (const std::string& f : {tmp_file(), root_file(), bak_file()}) {
    SCOPED_TRACE(f);
    EXPECT_EQ(mode_of(f), 0600u);
  }
  // No work files are left behind.
  EXPECT_FALSE(exists(tmp_file() + ".new"));
  EXPECT_FALSE(exists(root_file() + ".new"));
  EXPECT_EQ(files_in(sysroot + "/tmp"), (std::vector<std::string>{"qovd.ps.sav"}));
  EXPECT_EQ(files_in(rootdir), (std::vector<std::string>{"qovd.ps", "qovd.ps.bak"}));
}

TEST_F(StoreSave, SymlinkAtTheTmpPlaceIsReplacedNotFollowed) {
  const std::string victim = rootdir + "victim";
  write(victim, "keep");
  ASSERT_EQ(symlink(victim.c_str(), tmp_file().c_str()), 0);
  ASSERT_EQ(symlink(victim.c_str(), (tmp_file() + ".new").c_str()), 0);
  save_current_paramsets(0);
  EXPECT_EQ(read(victim), "keep");
  struct stat st {};
  ASSERT_EQ(lstat(tmp_file().c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

// The copy into the root folder is made from memory: a /tmp that cannot be
// written does not cost the settings (what the status page shows then is
// tested with the other failed writes).
TEST_F(StoreSave, UnwritableTmpFolderStillSavesTheRootCopy) {
  std::filesystem::remove_all(sysroot + "/tmp");
  add_store_test_device(28, 1);
  save_current_paramsets(SAVE_COPY_ALWAYS);
  EXPECT_NE(read(root_file()).find("28 00001"), std::string::npos) << read(root_file());
}

TEST_F(StoreSave, FailedCopyKeepsTheTriggerForTheNextTry) {
  param[P_AUTOSAVE] = "1";
  const uint32_t t = now();
  trigger_saveparamset(28, 1001, 0, t - 200, SAVE_SOURCE_LEARN);
  last_paramset_copy = t - 50;
  rootdir = rootdir + "missing/";
  save_current_paramsets(0);
  EXPECT_EQ(save_paramsets_trigger.time, t - 200);
  EXPECT_EQ(save_paramsets_trigger.source, SAVE_SOURCE_LEARN);
  EXPECT_EQ(last_paramset_copy, t - 50);
}

}  // namespace

namespace {

// A start without any family would have loaded every device as a bare head:
// the store is then left as it is.
TEST_F(StoreSave, NothingIsWrittenWhileNoFamilyIsInstalled) {
  add_store_test_device(28, 1001)->base = "HM-RC-19";
  write(root_file(), "kept\n");
  device_constructor saved[DEVICE_TYPE_COUNT];
  std::copy(std::begin(device_constructors), std::end(device_constructors), saved);
  std::fill(std::begin(device_constructors), std::end(device_constructors), nullptr);
  save_current_paramsets(SAVE_COPY_ALWAYS);
  std::copy(std::begin(saved), std::end(saved), device_constructors);
  EXPECT_FALSE(std::filesystem::exists(tmp_file()));
  EXPECT_EQ(read(root_file()), "kept\n");

  save_current_paramsets(SAVE_COPY_ALWAYS);
  EXPECT_NE(read(root_file()), "kept\n");
}

}  // namespace
