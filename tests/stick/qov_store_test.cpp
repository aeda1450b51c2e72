// The qov family's store lines: what each kind writes after its header, what
// the reader takes back, and lines that do not fit.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/weather_stat.h"
#include "tests/stick/qov_fixture.h"
#include "tests/support/store_lines.h"

namespace {

using qov_test::QovTest;

// Store text goes both ways here: saved writes a device, while load deletes the device with that
// type and serial, makes a new one and lets its reader take the lines from memory. The string load
// returns is the reader's line buffer. A reader with optional statistics lines has to read one
// line ahead, and a line that is not its own stays in the buffer for the caller as the next
// header. Types 7, 9 and 10 leave the buffer empty.
class QovStore : public QovTest {
 protected:
  static std::string saved(device* d) { return store_lines::save(d); }
  // A fresh device of the type reads the lines; what is left in the buffer.
  static std::string load(device*& d, int type, const std::string& lines, int serial = 7) {
    // The default serial 7 keeps clear of the devices the tests make with serial 1, so an original
    // is still there to compare with. A pointer from an earlier load of the same type is dead
    // after this.
    internal_delete_device(type, serial);
    d = internal_add_device(type, serial, nullptr, 0, nullptr, nullptr);
    // The stream reads the string's own bytes, so lines must outlive it; with mode r nothing is
    // written through the const_cast.
    FILE* f = fmemopen(const_cast<char*>(lines.data()), lines.size(), "r");
    std::string line;
    d->_load_paramset(d, f, &line, "2.13.1");
    std::fclose(f);
    return line;
  }
};

TEST_F(QovStore, EnergyMonitorWithoutSidxForgetsItsCounters) {
  device* d = nullptr;
  EXPECT_EQ(load(d, 6, "12 3 5 17 75 '0101' '' 2\n08 00002 HM-CC-TC\n"), "08 00002 HM-CC-TC\n");
  auto* em = as_em(d);
  EXPECT_EQ(em->ctr, 17u);
  EXPECT_EQ(em->rds, 75u);
  EXPECT_STREQ(em->code, "0101");
  EXPECT_STREQ(em->iface_name, "");
  EXPECT_EQ(em->flags, 2u);
  // The 12, 3 and 5 of the first line are dropped because no SIDX line follows.
  EXPECT_EQ(em->sum + em->last + em->max, 0u);
}

TEST_F(QovStore, EveryKindReadsBackWhatItWrote) {
  auto* em = as_em(make(6, 1, "2"));
  em->sum = 1234;
  em->meter = 12.5;
  em->midx = 4;
  em->hidx = 13;
  em->hsum[11] = 77;
  em->dmis[23] = 3;
  std::snprintf(em->iface_name, sizeof em->iface_name, "ttyACM0");
  auto* esa = as_esa(make(27, 1));
  // Above the signed 32-bit range, so the sum must be written and read as unsigned.
  esa->sum = 0xFFFFFFF0u;
  esa->meter = 1.25;
  esa->mode = 2;
  esa->timerhh = 1717203600;
  esa->dsum[5] = 99;
  auto* t = as_fht80b(make(8, 1, "1"));
  t->setpoint = 215;
  t->stat->DMIS[0] = 3;
  t->stat->TMIN[1] = -55;
  auto* h = as_hms(make(12, 1, "1"));
  h->temperature = -15;
  h->mode = 0x21;
  h->temp_offset = -5;
  h->stat->HMAX[2] = 900;
  auto* drv = as_fht8v_drv(make(9, 1));
  drv->level[6] = 0.25;
  drv->old_level[6] = 0.5;
  for (device* d : std::vector<device*>{em, esa, t, h, drv, make(7, 1), make(10, 1), make(16, 1)}) {
    const std::string text = saved(d);
    device* back = nullptr;
    EXPECT_EQ(load(back, d->type, text + "EOF\n"), d->type == 7 || d->type == 9 || d->type == 10 ? "" : "EOF\n")
        << text;
    // Comparing text with text covers the written fields without naming each of them here.
    EXPECT_EQ(saved(back), text) << "type " << int(d->type);
  }
  device* back = nullptr;
  load(back, 8, saved(t));
  EXPECT_EQ(as_fht80b(back)->cmd[0], FHT_RESYNC_CMD) << "a loaded thermostat reports everything again";
  EXPECT_EQ(as_fht80b(back)->send_flags, 1);
  EXPECT_EQ(as_fht80b(back)->stat->TMIN[1], -55);
  const std::string em_text = saved(em);
  EXPECT_NE(em_text.find("1234 0 0 0 1 '0205' 'ttyACM0' 2\n SIDX 4 13 0 0 0 0 2 12.500000 1717200000\n\n HSUM"),
            std::string::npos)
      << em_text;
}

TEST_F(QovStore, StatisticsLinesByKind) {
  device* d = nullptr;
  std::string zeros;
  // One value plus these 23 zeros fills the 24 slots of a statistics line.
  for (int i = 0; i < 23; i++) zeros += " 0";
  load(d, 8, "0 0 '1234' '' 0 0 1 1 0 2\n SIDX 3\n DMIS 9" + zeros + "\n TMIN 5" + zeros + "\n");
  // The 9 in the DMIS line is held to 4, while the 5 in the TMIN line passes unchanged.
  EXPECT_EQ(as_fht80b(d)->stat->DMIS[0], 4);
  EXPECT_EQ(as_fht80b(d)->stat->SIDX, 3);
  EXPECT_EQ(as_fht80b(d)->stat->TMIN[0], 5);
  const std::string hum = " HMIN 7" + zeros + "\n HMAX 8" + zeros + "\n";
  load(d, 13, "0 0 0 0 '0000' '' 1 0 0 0 0 0\n" + hum);
  EXPECT_NE(as_hms(d)->stat, nullptr);
  load(d, 12, "0 0 0 0 '0000' '' 1 0 0 0 0 0\n" + hum);
  EXPECT_EQ(as_hms(d)->stat->HMIN[0], 7);
  EXPECT_EQ(as_hms(d)->stat->HMAX[0], 8);
  load(d, 14, "0 0 1 0 '0000' '' 1 0 0 0 0 0\n" + hum);
  EXPECT_EQ(as_hms(d)->stat, nullptr) << "no block for a water detector";
}

TEST_F(QovStore, TheDriverReadsExactlyNineLines) {
  device* d = nullptr;
  std::string lines;
  for (int i = 0; i < 8; i++) lines += "0.5 0.25\n";
  // Eight level lines and one code line are taken without a look for a header, so the ninth line,
  // another device's header, is used up and its 08 becomes the code.
  EXPECT_EQ(load(d, 9, lines + "08 00002 HM-CC-TC\n07 00001 HM-CC-VD\n"), "");
  EXPECT_DOUBLE_EQ(as_fht8v_drv(d)->level[7], 0.5);
  EXPECT_STREQ(as_fht8v_drv(d)->code, "08");
  // The readable 0.5 before the x is not used either: both numbers must parse or the channel keeps
  // its values. Running out of lines early is no error.
  EXPECT_EQ(load(d, 9, "0.5 x\nnan 1\n"), "");
  EXPECT_DOUBLE_EQ(as_fht8v_drv(d)->level[0], 0) << "a line that cannot be read leaves the channel";
}

TEST_F(QovStore, CodesOfAnotherLengthAreWrittenAsTheDefault) {
  device* c = make(10, 1);
  std::strcpy(as_contact(c)->code, "1234");
  EXPECT_EQ(saved(c), "0 0 '000000' ''\n");
  std::snprintf(c->iface_name, sizeof c->iface_name, "tty 'x\nEOF");
  // The blank and the quote become _ for good; the line end becomes ~0A, which the reader can turn
  // back.
  EXPECT_EQ(saved(c), "0 0 '000000' 'tty__x~0AEOF'\n") << "a name can neither split nor end a line";
  device* back = nullptr;
  load(back, 10, saved(c));
  EXPECT_STREQ(back->iface_name, "tty__x\nEOF") << "the line end comes back inside the name";
}

TEST_F(QovStore, LinesThatDoNotFitAreSkippedOrRangeChecked) {
  device* d = nullptr;
  EXPECT_EQ(load(d, 6, "06 00002 HM-ES-TX-WM\n"), "06 00002 HM-ES-TX-WM\n") << "no first line: the header goes back";
  EXPECT_EQ(load(d, 6, "EOF\n"), "EOF\n");
  load(d, 6, "99999 -1 5 900 0 '01010101' 'a-very-long-interface-name' 2\n SIDX 77 99 -5 1 1 1 1 nan 0\n HSUM 1 2\n");
  auto* em = as_em(d);
  // Each field is held to its own range: 99999 to 65535, 900 to 255, 0 raised to 1, the code cut
  // to four characters and the interface name to 15.
  EXPECT_EQ(em->sum, 65535u);
  EXPECT_EQ(em->ctr, 255u);
  EXPECT_EQ(em->rds, 1u);
  EXPECT_STREQ(em->code, "0101");
  EXPECT_EQ(std::strlen(em->iface_name), 15u);
  EXPECT_EQ(em->midx, 0) << "slot 77 does not exist";
  EXPECT_EQ(em->hidx, 0);
  EXPECT_DOUBLE_EQ(em->meter, 0);
  // A short HSUM line fills just the slots it has numbers for.
  EXPECT_EQ(em->hsum[1], 2u);
  load(d, 27, "'' '12345678' 0 500 1 2 3 1e999 0 0 0 7 0\n SIDX 40 0 0 0\n DSUM\n XYZW 1 2\n");
  // 500 is held to 127 and the index 40 falls back to 0; the empty DSUM and the unknown XYZW line
  // are passed over.
  EXPECT_EQ(as_esa(d)->ctr, 127u);
  EXPECT_EQ(as_esa(d)->hidx, 0);
  EXPECT_DOUBLE_EQ(as_esa(d)->meter, 0) << "1e999 is no finite meter reading";
  load(d, 8, "0 900 '1234' '' 0 0 0 1 0 2\n");
  // The setpoint is kept in tenths, so 900 would be 90 degrees.
  EXPECT_EQ(as_fht80b(d)->setpoint, 300) << "held to 30 degrees";
}

}  // namespace
