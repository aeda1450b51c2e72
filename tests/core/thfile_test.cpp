/*
 * Exercises the reader of temperature and humidity files, the filter on their values, the loader
 * of the device list and the sender that escapes text for markup. Files are placed below a
 * temporary system root, read through the real functions and compared with the records or tables
 * that result. The filter parameter and the device table are global, so the fixtures reset them
 * around or before each test. The sender is checked through a socket pair, where the bytes that
 * arrive are compared.
 */
#include "core/thfile.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "core/config.h"
#include "tests/core/sysroot_fixture.h"

namespace {

class ThFile : public SysRootTest {
 protected:
  // The filter is global; one left by another test would drop records here, so it is cleared
  // before and after.
  void SetUp() override {
    SysRootTest::SetUp();
    param[P_TH_DIR_FILTER].reset();
  }
  void TearDown() override {
    param[P_TH_DIR_FILTER].reset();
    SysRootTest::TearDown();
  }
  // A TH file whose modification time lies the given seconds in the past.
  std::string th_file(const std::string& name, const std::string& text, long age) {
    put("/th/" + name, text);
    // utimes takes the access time first and the modification time second; both get the same
    // moment.
    struct timeval tv[2];
    gettimeofday(&tv[0], nullptr);
    tv[0].tv_sec -= age;
    tv[1] = tv[0];
    utimes(at("/th/" + name).c_str(), tv);
    return at("/th/" + name);
  }
};

TEST_F(ThFile, LinesBecomeRecordsAndTheFileIsRemoved) {
  std::vector<th_record> list;
  std::string path = th_file("a.txt", "1 21.5 45\n2 19.25\nno numbers\n3\n", 0);
  read_thfile(list, path.c_str());
  // Of four lines two give records: "no numbers" has no number and "3" no temperature. A missing
  // humidity is no obstacle and is stored as -1.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].number, 1);
  EXPECT_FLOAT_EQ(list[0].temperature, 21.5f);
  EXPECT_FLOAT_EQ(list[0].humidity, 45.0f);
  EXPECT_EQ(list[1].number, 2);
  EXPECT_FLOAT_EQ(list[1].temperature, 19.25f);
  EXPECT_FLOAT_EQ(list[1].humidity, -1.0f);
  EXPECT_FALSE(exists("/th/a.txt"));

  // Folders and missing files are neither read nor removed.
  put("/th/sub/x", "");
  read_thfile(list, at("/th/sub").c_str());
  read_thfile(list, at("/th/missing").c_str());
  EXPECT_TRUE(exists("/th/sub/x"));
  EXPECT_EQ(list.size(), 2u);
}

TEST_F(ThFile, NewerFileWinsWhateverTheReadingOrder) {
  // Both files report number 7, so one record must remain. Reading removes a file, which is why
  // each pass writes both again; the ages of 100 and 10 seconds decide, not the order of the
  // calls.
  for (bool newer_first : {false, true}) {
    std::vector<th_record> list;
    std::string older = th_file("old", "7 10.0 50\n", 100);
    std::string newer = th_file("new", "7 20.0 60\n", 10);
    read_thfile(list, (newer_first ? newer : older).c_str());
    read_thfile(list, (newer_first ? older : newer).c_str());
    ASSERT_EQ(list.size(), 1u);
    EXPECT_FLOAT_EQ(list[0].temperature, 20.0f) << newer_first;
    EXPECT_FLOAT_EQ(list[0].humidity, 60.0f) << newer_first;
  }
}

TEST_F(ThFile, FilterIgnoresListedValues) {
  EXPECT_EQ(process_threcord(85, 99), 1);  // no filter set
  // A bare number or 'T' filters temperatures, 'H' filters humidities, and a blank or a tab
  // separates the entries. In the cases below 1 means the pair is used; 85.5 passes because it is
  // not cut to 85.
  set_param(P_TH_DIR_FILTER, "85 H99\tT-5", 0);
  struct Case {
    float t, h;
    int use;
  } cases[] = {{85, 50, 0}, {20, 99, 0}, {-5, 40, 0}, {20, 50, 1}, {85.5f, 98, 1}};
  for (const auto& c : cases) EXPECT_EQ(process_threcord(c.t, c.h), c.use) << c.t << " " << c.h;

  // A short text empties the lists; the same filter set again is parsed anew.
  set_param(P_TH_DIR_FILTER, " ", 0);
  EXPECT_EQ(process_threcord(85, 50), 1);
  set_param(P_TH_DIR_FILTER, "85 H99\tT-5", 0);
  EXPECT_EQ(process_threcord(85, 50), 0);

  // At most five temperatures; 'A' is no prefix letter, so "A3" is 0.
  set_param(P_TH_DIR_FILTER, "1 2 3 4 5 6 A3", 0);
  // The list is full after 1 to 5, so 5 is filtered and 6 is not. The -1 stands for no humidity.
  EXPECT_EQ(process_threcord(5, -1), 0);
  EXPECT_EQ(process_threcord(6, -1), 1);
  set_param(P_TH_DIR_FILTER, "A3 ", 0);
  EXPECT_EQ(process_threcord(0, -1), 0);
  EXPECT_EQ(process_threcord(3, -1), 1);

  std::vector<th_record> list;
  set_param(P_TH_DIR_FILTER, "H45", 0);
  read_thfile(list, th_file("f", "1 21.5 45\n2 22 46\n", 0).c_str());
  // A filtered humidity drops the whole line, so number 1 leaves no record although its
  // temperature is not listed.
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].number, 2);
}

class DeviceList : public SysRootTest {
 protected:
  // The loader writes its image list into /var/cache, so that folder must exist first.
  void SetUp() override {
    SysRootTest::SetUp();
    basedevice.clear();
    basedevice_max = 0;
    std::filesystem::create_directories(at("/var/cache"));
  }
};

TEST_F(DeviceList, RowsThumbFolderAndImageList) {
  // Two of these seven lines become rows. Those that begin with '#', a small letter or a digit are
  // skipped, as is "HM-TWO words", which has no label. Leading blanks or tabs do no harm.
  put("/root/devicelist.inc",
      "# comment line\n"
      "lowercase x.png a label\n"
      "1digit x.png a label\n"
      "HM-RC-19 PushButton.png Fernbedienung 19 Tasten  \r\n"
      "HM-TWO words\n"
      "  CFG_THUMBDIR /www/img/thumbs\n"
      "\tHM-LC-Sw1-Pl Switch.png Schalter f\xc3\xbcr Steckdose \xc3\xa4\t\r\n");
  init_devicelist(at("/root/devicelist.inc").c_str());
  ASSERT_EQ(basedevice_max, 2);
  ASSERT_EQ(basedevice.size(), 2u);
  EXPECT_EQ(basedevice[0].type, "HM-RC-19");
  EXPECT_EQ(basedevice[0].image, "PushButton.png");
  // Blanks and the carriage return at the end are cut; blanks within the label stay.
  EXPECT_EQ(basedevice[0].label, "Fernbedienung 19 Tasten");
  EXPECT_EQ(basedevice[1].label, "Schalter f\xc3\xbcr Steckdose \xc3\xa4");
  // The closing slash is added by the loader.
  EXPECT_EQ(basedevice_thumbdir, "/www/img/thumbs/");
  // The folder as the front end finds it: below the system root.
  EXPECT_EQ(get("/var/cache/qovd_devimages.ini"), at("/www/img/thumbs/") + "\nPushButton.png\nSwitch.png\n");
  // The id is the index into basedevice, so the second row gives 1.
  EXPECT_EQ(get_dev_id("HM-LC-Sw1-Pl"), 1);
  EXPECT_EQ(get_dev_id("HM-TWO"), -1);
  EXPECT_EQ(get_dev_id(nullptr), -1);

  // A missing file keeps the table; a file without rows empties it.
  init_devicelist(at("/root/missing.inc").c_str());
  EXPECT_EQ(basedevice_max, 2);
  put("/root/devicelist.inc", "HM-ONE x\n");
  // The old list is deleted first, so the check below shows that a device list without rows writes
  // no new one.
  std::remove(at("/var/cache/qovd_devimages.ini").c_str());
  init_devicelist(at("/root/devicelist.inc").c_str());
  EXPECT_EQ(basedevice_max, 0);
  EXPECT_EQ(basedevice_thumbdir, "/www/config/img/devices/50/");
  EXPECT_FALSE(exists("/var/cache/qovd_devimages.ini"));
}

TEST(SendEncode, EntitiesAcrossSendPieces) {
  std::string text;
  // The input has 300 * 4 = 1200 bytes and the output 300 * 14 = 4200. Everything is sent before
  // the first read, so the output has to fit into the socket buffer or the test would block.
  for (int i = 0; i < 300; i++) text += "a<&>";
  std::string want;
  for (int i = 0; i < 300; i++) want += "a&lt;&amp;&gt;";
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  send_encode(sv[0], text.c_str(), static_cast<int>(text.size()));
  // The length counts, not the terminator: two bytes of "<b>" are sent, and none of "x".
  send_encode(sv[0], "<b>", 2);
  send_encode(sv[0], "x", 0);
  // Without this close the read loop would never see the end of the stream and would wait forever.
  close(sv[0]);
  std::string got;
  char buf[1024];
  ssize_t n;
  while ((n = read(sv[1], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
  close(sv[1]);
  EXPECT_EQ(got, want + "&lt;b");
}

}  // namespace
