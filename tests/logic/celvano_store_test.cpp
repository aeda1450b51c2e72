// Celvano devices in the paramset store: their lines, the round trip of
// every kind through a save and a load at start, and the status list.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include "logic/celvano_records.h"
#include "registry/paramset_store.h"
#include "tests/logic/celvano_fixture.h"
#include "tests/support/store_lines.h"

namespace {

using celvano_test::CelvanoEnv;

// Covers the store at two levels: the lines of a single device, written and parsed in memory, and
// the whole store file, saved and loaded again into an emptied device list.
class CelvanoStore : public CelvanoEnv {
 protected:
  // The family's lines of one device.
  static std::string lines_of(device* d) { return store_lines::save(d); }
  // Loads lines into a device; what the loader left for the caller.
  static std::string load_into(device* d, const std::string& lines) {
    // The stream reads straight from the string's buffer, so lines must outlive it. Mode "r" never
    // writes, which makes the const_cast harmless.
    FILE* f = fmemopen(const_cast<char*>(lines.data()), lines.size(), "r");
    std::string line;
    // The loader reads until a line is not its own and hands that line back, or leaves the text
    // empty at the end of the input.
    d->_load_paramset(d, f, &line, "2.13.1");
    std::fclose(f);
    return line;
  }
  // Saves the store, forgets every device and loads it again.
  void save_and_reload() {
    save_current_paramsets(SAVE_COPY_ALWAYS);
    // With the list emptied, whatever is found after loading can only come from the file. Pointers
    // to the old devices are dead from here on.
    clear_devices();
    load_current_paramsets();
  }
  // Every readable value of every parameter of a device.
  static std::map<std::string, std::string> values_of(device* d) {
    std::map<std::string, std::string> out;
    for (const param_rec* p = d->params; p; p = p->next) {
      if (!(param_operations(p) & OP_READ) || std::string(param_name(p)) == "IMAGE") continue;
      // The channel is part of the key because names repeat across channels: "1.SEND" and "2.SEND"
      // are separate entries.
      out[std::to_string(p->channel) + "." + param_name(p)] = get(d, static_cast<int16_t>(p->channel), param_name(p));
    }
    return out;
  }
};

TEST_F(CelvanoStore, LinesOfEachKind) {
  auto* m = add<celvano_msg_rec>(7);
  set(m, 1, "P_MAILTO", "a@b.c");
  set(m, 1, "P_TYPE", "1");
  set(m, 1, "P_OPTION_2", "two words");
  // PARA holds channel 1, type 1, template 0 and priority 1. A message writes all four texts and
  // all five options, empty ones too, so an empty field is a line that ends after its number.
  EXPECT_EQ(lines_of(m), " PAR 0\n PARA 1 1 0 1\n PARAM 1 1 \n PARAM 1 2 a@b.c\n PARAM 1 3 \n PARAM 1 4 \n"
                         " OPTION 1 1 \n OPTION 1 2 two words\n OPTION 1 3 \n OPTION 1 4 \n OPTION 1 5 \n"
                         " CMD " + root + "celvano\n");

  auto* c = add<celvano_cmd_rec>(3001);
  set(c, -1, "CMD_EXEC", "");
  const std::string cmd_lines = lines_of(c);
  EXPECT_EQ(cmd_lines.substr(0, 16), " PAR 0\n PARA 1 0");
  // All 16 channels are written with six lines each after the head line, 97 in total, although
  // CHANNELS is still 1.
  EXPECT_EQ(std::count(cmd_lines.begin(), cmd_lines.end(), '\n'), 1 + 16 * 6);

  auto* w = add<celvano_cam_rec>(4001);
  set(w, -1, "IP_DNS_ADR", "cam.local");
  set(w, -1, "USER", "ad min");
  set(w, -1, "P_OPTION_3", "o3");
  // The space in "ad min" is dropped before it is stored. Unlike a message, a webcam writes only
  // the option that is set. PARA begins with port 80 and width 480, and its sixth word is the
  // snapshot index.
  EXPECT_EQ(lines_of(w), " PAR 4 1\n PARAM 'cam.local' 'admin' ''\n PARA 80 480 240 0 10 0 0 0\n OPTION 3 o3\n");
}

// Each kind gets values that differ from its defaults, since a field lost on the way would
// otherwise come back as its default and go unnoticed.
TEST_F(CelvanoStore, EveryKindComesBackFromTheStore) {
  auto* mail = add(17);
  set(mail, 1, "P_SUBJECT", "Alarm");
  set(mail, 1, "P_TEXT", std::string(60, 't') + "\nsecond line ~0A");
  set(mail, 1, "P_TEMPLATEID", "42");
  set(mail, 1, "CMD_EXEC", "/bin/true x");
  auto* sms = add(1002);
  set(sms, 1, "P_PHONE", "0049 123");
  set(sms, 1, "P_TYPE", "2");
  auto* push = add(2003);
  set(push, 1, "P_APIKEY", "secret-key");
  set(push, 1, "P_PRIORITY", "4");
  set(push, 1, "P_OPTION_5", "five");
  auto* cmd = add(3004);
  set(cmd, -1, "CHANNELS", "3");
  set(cmd, 3, "P_TEMPLATEID", "7");
  set(cmd, 3, "P_TYPE", "8");
  set(cmd, 2, "P_OPTION_4", "opt 4");
  auto* cam = add<celvano_cam_rec>(4005);
  set(cam, -1, "TYPE", "5");
  set(cam, -1, "IP_DNS_ADR", "192.168.1.9");
  set(cam, -1, "PORT", "8080");
  set(cam, -1, "PASS", "pw");
  set(cam, 1, "STREAM", "3");
  set(cam, 1, "RELOAD", "30");
  set(cam, 2, "SNAPSHOTS", "20");
  set(cam, 2, "CMD_EXEC", "echo $QOVD_SNAPFILE");
  set(cam, 3, "ACTIVE", "0");
  set(cam, -1, "P_OPTION_1", "o1");
  // These three are running state and are set in the record directly; they must survive a restart
  // as well.
  cam->snapshot_index = 13;
  cam->last_ptz = 4;
  cam->last_ir = 2;

  std::map<int, std::map<std::string, std::string>> before;
  for (device* d = device_list; d; d = d->next) before[d->serial] = values_of(d);
  // Copied now because cam no longer points to a live device after the reload.
  const uint32_t flags = cam->flags;

  save_and_reload();

  for (auto& [serial, values] : before) {
    device* d = internal_find_device(91, serial);
    ASSERT_NE(d, nullptr) << serial;
    EXPECT_EQ(values_of(d), values) << serial;
  }
  // The text holds a real line break and a typed "~0A". The file is read line by line, so both
  // must come back as they were and not turn into each other.
  EXPECT_EQ(*static_cast<celvano_msg_rec*>(internal_find_device(91, 17))->text,
            std::string(60, 't') + "\nsecond line ~0A");
  auto* back = static_cast<celvano_cam_rec*>(internal_find_device(91, 4005));
  EXPECT_EQ(back->flags, flags);
  EXPECT_EQ(back->snapshot_index, 13);
  EXPECT_EQ(back->last_ptz, 4);
  EXPECT_EQ(back->last_ir, 2);
  EXPECT_EQ(text_or_empty(back->password), std::string("pw"));
  // The shift binds tighter than the mask, so this reads the eight flag bits from bit 4 up. The
  // value 2 means internal: the load has to apply ACTIVE to the declarations and not just store
  // it.
  EXPECT_EQ(get_device_paramset_rec(back, 3, "MOTION")->bits >> 4 & 0xFF, 2u) << "ACTIVE 0 declared again";
  EXPECT_EQ(get(internal_find_device(91, 3004), 1, "CHANNELS"), "3");
}

TEST_F(CelvanoStore, StoreFileIsTheOwnersOnly) {
  auto* push = add(2001);
  set(push, 1, "P_APIKEY", "k");
  save_current_paramsets(SAVE_COPY_ALWAYS);
  struct stat st {};
  ASSERT_EQ(stat((root + "qovd.ps").c_str(), &st), 0);
  // The mask 077 covers the group and other bits. Mode 0600 gives 0, while 0644 would give 044 and
  // fail.
  EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST_F(CelvanoStore, LoaderKeepsOrSkipsLinesByTheirWords) {
  // The lines mix valid and invalid ones: PARAM number 9 and channel 2 do not fit this device, and
  // unknown words are passed over. The header of the next device ends the loading and is returned,
  // so that the caller can go on with it.
  auto* m = add<celvano_msg_rec>(1);
  // An option with nothing but the line end behind its number is empty, not absent.
  EXPECT_EQ(load_into(m, " OPTION 1 3\n PARAM 1 9 out of range\n PARAM 2 1 other channel\n"
                         " PARA 1 5 6 3\n NOSUCH x\n 00 garbage\n"
                         "91 00002 HM-RC-P1\n"),
            "91 00002 HM-RC-P1\n");
  // Option numbers start at 1, so option 3 is at index 2. It must be present before its text is
  // read.
  ASSERT_TRUE(m->options[2]);
  EXPECT_EQ(*m->options[2], "");
  // The only PARAM line for text 1 named channel 2, so the text stays absent and not empty.
  EXPECT_FALSE(m->text);
  EXPECT_EQ(m->msg_type, 5);
  EXPECT_EQ(m->template_id, 6);
  EXPECT_EQ(m->priority, 3);

  auto* w = add<celvano_cam_rec>(4001);
  // Set beforehand to show that an empty '' in the file leaves an existing value alone, while
  // 'admin' fills the user.
  w->host = "cam";
  w->password = "pw";
  EXPECT_EQ(load_into(w, " PARAM '' 'admin' ''\n PARA 81 300 200 10 5 2\n"), "");
  EXPECT_EQ(*w->host, "cam");
  EXPECT_EQ(*w->user, "admin");
  EXPECT_EQ(*w->password, "pw");
  EXPECT_EQ(w->port, 81);
  // The line has six words after PARA, from port 81 to snapshot index 2; what would follow is
  // missing.
  EXPECT_EQ(w->snapshot_index, 2);
  EXPECT_EQ(w->last_ptz, 0) << "missing words read as 0";
  EXPECT_GT(w->last_image, 0u);
  // A host that could reach a command is not taken from the store either.
  load_into(w, " PARAM 'x;touch' '' ''\n");
  EXPECT_EQ(*w->host, "cam");
}

TEST_F(CelvanoStore, StatusListText) {
  int sv[2];
  // The list is written to a descriptor, so a socket pair catches it: the device writes to one end
  // and the test reads the other.
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  auto listed = [&](device* d) {
    d->_list_paramset(d, sv[0]);
    char buf[512] = {};
    // A message lists nothing, and a blocking read would then wait forever. Without data recv
    // gives -1, which becomes an empty text.
    const ssize_t n = recv(sv[1], buf, sizeof buf - 1, MSG_DONTWAIT);
    return std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
  };
  EXPECT_EQ(listed(add(1)), "");
  device* c = add(3001);
  set(c, -1, "CHANNELS", "4");
  EXPECT_EQ(listed(c), "\tch(4)");
  device* w = add(4001);
  set(w, -1, "USER", "admin");
  set(w, -1, "IP_DNS_ADR", "cam");
  set(w, 2, "CMD_EXEC", "/bin/x");
  // The number in brackets is the snapshot index and the one behind it the count, here 0 and 10.
  // The command goes on a second, indented line.
  EXPECT_EQ(listed(w), "\t(1) admin@cam:80 reload:0s snapshots[0]:10\n\t\t\tCMD_EXEC(/bin/x) MOTION");
  close(sv[0]);
  close(sv[1]);
}

}  // namespace
