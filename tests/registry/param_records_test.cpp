// Parameter records: declaring, updating, removing and finding them.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "registry/device.h"
#include "registry/param_defs.h"
#include "registry/param_rec.h"
#include "tests/registry/test_family.h"

namespace {

class ParamRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    clear_device_list();
    dev = list_test_device(28, 1001);
  }
  void TearDown() override { clear_device_list(); }

  int count() const {
    int n = 0;
    for (const param_rec* p = dev->params; p; p = p->next) n++;
    return n;
  }
  device* dev = nullptr;
};

TEST_F(ParamRecords, PackedWordHoldsEveryField) {
  param_rec* p = set_device_paramset(dev, 3, PS_VALUES, "LEVEL", DP_ENUM, "DIMMER.LEVEL", 0x17,
                                     0xA9, "1", "9", "4", "%", "a,b");
  ASSERT_NE(p, nullptr);
  // Operations keep 4 bits, the flags 8, the kind 2 and the type 3.
  EXPECT_EQ(p->bits, 0x7u | (0xA9u << 4) | (2u << 12) | (5u << 14));
  EXPECT_EQ(param_operations(p), 7);
  EXPECT_EQ(param_flags(p), 0xA9);
  EXPECT_EQ(param_set_kind(p), PS_VALUES);
  EXPECT_EQ(param_type(p), DP_ENUM);
  EXPECT_EQ(p->channel, 3);
  EXPECT_STREQ(param_control(p), "DIMMER.LEVEL");
  EXPECT_STREQ(param_unit(p), "%");
  EXPECT_STREQ(param_value_list(p), "a,b");
  EXPECT_EQ(param_min(p).i, 1);
  EXPECT_EQ(param_max(p).i, 9);
  EXPECT_EQ(param_dflt(p).i, 4);
}

TEST_F(ParamRecords, LimitsAreConvertedByType) {
  const char* text = "abc";
  param_rec* f = set_device_paramset(dev, 1, PS_VALUES, "F", DP_FLOAT, nullptr, 1, 0, "-0.25",
                                     "12.5x", nullptr, nullptr, nullptr);
  param_rec* s = set_device_paramset(dev, 1, PS_VALUES, "S", DP_STRING, nullptr, 1, 0, text,
                                     nullptr, "def", nullptr, nullptr);
  param_rec* b = set_device_paramset(dev, 1, PS_VALUES, "B", DP_BOOL, nullptr, 1, 0, "0x10",
                                     "12abc", "-3", nullptr, nullptr);
  EXPECT_FLOAT_EQ(param_min(f).f, -0.25f);
  EXPECT_FLOAT_EQ(param_max(f).f, 12.5f);
  EXPECT_FLOAT_EQ(param_dflt(f).f, 0.0f);
  EXPECT_EQ(param_min(s).s, text) << "STRING keeps the reference itself";
  EXPECT_EQ(param_max(s).s, nullptr);
  EXPECT_STREQ(param_dflt(s).s, "def");
  EXPECT_EQ(param_min(b).i, 0) << "base 10: 0x10 reads as 0";
  EXPECT_EQ(param_max(b).i, 12);
  EXPECT_EQ(param_dflt(b).i, -3);
}

TEST_F(ParamRecords, RedeclaringUpdatesInPlaceAndClearsTheFgetBit) {
  set_device_paramset(dev, 1, PS_VALUES, "A", DP_INTEGER, nullptr, 1, 0, "0", "1", "0", nullptr, nullptr);
  param_rec* b = set_device_paramset(dev, 1, PS_VALUES, "B", DP_INTEGER, nullptr, 1, 0, "0", "1",
                                     "0", nullptr, nullptr);
  b->bits |= PARAM_FGET;
  param_levels* m = param_level_memory(dev, b);
  ASSERT_NE(m, nullptr);
  *m = param_levels{0.5f, 77, 0.25f};
  // Another text with the same contents names the same parameter.
  char same[] = "B";
  param_rec* again = set_device_paramset(dev, 1, PS_MASTER, same, DP_FLOAT, "X.Y", 3, 1, "1.5",
                                         "2", "1", nullptr, nullptr);
  EXPECT_EQ(again, b);
  EXPECT_EQ(count(), 2);
  EXPECT_FALSE(param_fget(b));
  EXPECT_EQ(param_set_kind(b), PS_MASTER);
  EXPECT_EQ(param_type(b), DP_FLOAT);
  EXPECT_STREQ(param_name(b), "B") << "the first name text stays";
  EXPECT_NE(param_name(b), same);
  EXPECT_FLOAT_EQ(param_level_memory(dev, b)->last_set, 0.5f) << "last values stay";
  EXPECT_EQ(param_level_memory(dev, b)->last_time, 77u);
  // The same name on another channel is another parameter, appended last.
  param_rec* other = set_device_paramset(dev, 2, PS_VALUES, "B", DP_INTEGER, nullptr, 1, 0,
                                         nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_NE(other, b);
  EXPECT_EQ(b->next, other);
}

TEST_F(ParamRecords, NamelessDeclarationsAlwaysAppend) {
  for (const char* name : {static_cast<const char*>(nullptr), "", static_cast<const char*>(nullptr)})
    set_device_paramset(dev, 1, PS_VALUES, name, DP_INTEGER, nullptr, 1, 0, nullptr, nullptr,
                        nullptr, nullptr, nullptr);
  EXPECT_EQ(count(), 3);
}

TEST_F(ParamRecords, MasterParameterIsMadeReadable) {
  param_rec* p = set_device_paramset(dev, 0, PS_MASTER, "M", DP_INTEGER, nullptr, OP_WRITE, 0,
                                     nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(param_operations(p), OP_READ | OP_WRITE);
  // A VALUES parameter is declared as given.
  param_rec* v = set_device_paramset(dev, 1, PS_VALUES, "V", DP_ACTION, nullptr, OP_WRITE, 0,
                                     nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(param_operations(v), OP_WRITE);
}

TEST_F(ParamRecords, LookupByChannelOrAnyChannel) {
  param_rec* a1 = set_device_paramset(dev, 1, PS_VALUES, "A", DP_INTEGER, nullptr, 1, 0, nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
  param_rec* a2 = set_device_paramset(dev, 2, PS_VALUES, "A", DP_INTEGER, nullptr, 1, 0, nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(get_device_paramset_rec(dev, 2, "A"), a2);
  EXPECT_EQ(get_device_paramset_rec(dev, 99, "A"), a1);
  EXPECT_EQ(get_device_paramset_rec(dev, 3, "A"), nullptr);
  EXPECT_EQ(get_device_paramset_rec(dev, -1, "A"), nullptr);
  EXPECT_EQ(get_device_paramset_rec(dev, 1, ""), nullptr);
  EXPECT_EQ(get_device_paramset_rec(dev, 1, nullptr), nullptr);
  EXPECT_EQ(get_device_paramset_rec(nullptr, 1, "A"), nullptr);
}

TEST_F(ParamRecords, RemovalMatchesChannelKindAndName) {
  struct row {
    uint16_t channel;
    uint8_t kind;
    const char* name;
    const char* left;  // names left, in order
  };
  const row rows[] = {
      {99, 0, nullptr, ""},
      {1, 0, nullptr, "A2 B2 M0"},
      {99, PS_MASTER, "", "A1 B1 A2 B2 -1"},
      {99, 0, "A", "B1 B2 M0"},  // the nameless record matches any name
      {2, PS_VALUES, "B", "A1 B1 A2 M0 -1"},
      {3, 0, nullptr, "A1 B1 A2 B2 M0 -1"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.left);
    del_device_paramset(dev, 99, 0, nullptr);
    for (uint16_t ch : {1, 2}) {
      set_device_paramset(dev, ch, PS_VALUES, "A", DP_INTEGER, nullptr, 1, 0, nullptr, nullptr,
                          nullptr, nullptr, nullptr);
      set_device_paramset(dev, ch, PS_VALUES, "B", DP_INTEGER, nullptr, 1, 0, nullptr, nullptr,
                          nullptr, nullptr, nullptr);
    }
    set_device_paramset(dev, 0, PS_MASTER, "M", DP_INTEGER, nullptr, 3, 0, nullptr, nullptr,
                        nullptr, nullptr, nullptr);
    set_device_paramset(dev, 1, PS_VALUES, nullptr, DP_INTEGER, nullptr, 1, 0, nullptr, nullptr,
                        nullptr, nullptr, nullptr);
    del_device_paramset(dev, r.channel, r.kind, r.name);
    std::string left;
    for (const param_rec* p = dev->params; p; p = p->next) {
      if (!left.empty()) left += ' ';
      left += param_name(p) ? std::string(param_name(p)) + std::to_string(p->channel) : std::string("-1");
    }
    EXPECT_EQ(left, r.left);
  }
}

// Many records, declared, re-declared and removed in a mixed order: the list
// keeps declaration order and every lookup finds what a plain walk of the
// list finds.
TEST_F(ParamRecords, IndexAgreesWithTheListThroughManyChanges) {
  static const char* const names[] = {"STATE", "LEVEL", "INHIBIT", "CMD_EXEC", "TEXT", "WORKING"};
  auto walk_find = [&](int16_t channel, const char* name) -> param_rec* {
    for (param_rec* p = dev->params; p; p = p->next)
      if ((channel == 99 || p->channel == static_cast<uint16_t>(channel)) && param_name(p) &&
          std::strcmp(param_name(p), name) == 0)
        return p;
    return nullptr;
  };
  uint32_t rnd = 12345;
  auto next = [&](uint32_t n) {
    rnd = rnd * 1103515245u + 12345u;
    return (rnd >> 8) % n;
  };
  for (int step = 0; step < 4000; step++) {
    const uint16_t ch = static_cast<uint16_t>(next(17));
    const char* name = names[next(6)];
    switch (next(4)) {
      case 0:
        del_device_paramset(dev, ch, 0, name);
        break;
      case 1:
        if (next(20) == 0) del_device_paramset(dev, next(2) ? ch : 99, PS_VALUES, nullptr);
        break;
      default:
        set_device_paramset(dev, ch, PS_VALUES, name, DP_INTEGER, nullptr, 1, 0, nullptr, nullptr, nullptr, nullptr,
                            nullptr);
    }
    for (const char* n : names) {
      ASSERT_EQ(get_device_paramset_rec(dev, 99, n), walk_find(99, n)) << "step " << step << " " << n;
      ASSERT_EQ(get_device_paramset_rec(dev, static_cast<int16_t>(ch), n), walk_find(static_cast<int16_t>(ch), n));
    }
  }
  // Each (channel, name) is declared once at most.
  std::set<std::pair<uint16_t, std::string>> seen;
  for (const param_rec* p = dev->params; p; p = p->next)
    EXPECT_TRUE(seen.insert({p->channel, param_name(p)}).second);
}

// Taking a whole channel out: when it held the first record of a name, the
// next one of the list becomes the first; when not, the first stays.
TEST_F(ParamRecords, ChannelRemovalKeepsTheFirstOfEachName) {
  auto put = [&](uint16_t ch, const char* name) {
    return set_device_paramset(dev, ch, PS_VALUES, name, DP_INTEGER, nullptr, 1, 0, nullptr, nullptr, nullptr,
                               nullptr, nullptr);
  };
  param_rec* a1 = put(1, "A");
  put(2, "A");
  put(2, "B");
  param_rec* a3 = put(3, "A");
  param_rec* b3 = put(3, "B");
  del_device_paramset(dev, 2, PS_VALUES, nullptr);
  EXPECT_EQ(get_device_paramset_rec(dev, 99, "A"), a1) << "not the first A: the first stays";
  EXPECT_EQ(get_device_paramset_rec(dev, 99, "B"), b3) << "the first B went: the next one is first";
  del_device_paramset(dev, 1, 0, nullptr);
  EXPECT_EQ(get_device_paramset_rec(dev, 99, "A"), a3);
  EXPECT_EQ(count(), 2);
}

// A name kept in the family's own record, rewritten there (a datapoint the
// user renames): the record answers to what its name holds now, and
// declaring it again updates it in place.
TEST_F(ParamRecords, NameTheFamilyRewritesIsFoundByWhatItHoldsNow) {
  auto name = std::make_unique<char[]>(16);
  std::strcpy(name.get(), "STATE");
  set_device_paramset(dev, 1, PS_VALUES, "FIRST", DP_INTEGER, nullptr, 1, 0, nullptr, nullptr, nullptr, nullptr,
                      nullptr);
  param_rec* p = set_device_paramset(dev, 1, PS_VALUES, name.get(), DP_FLOAT, nullptr, 5, 1, nullptr, nullptr,
                                     nullptr, nullptr, nullptr);
  set_device_paramset(dev, 1, PS_VALUES, "LAST", DP_INTEGER, nullptr, 1, 0, nullptr, nullptr, nullptr, nullptr,
                      nullptr);
  std::strcpy(name.get(), "TEMP");
  EXPECT_EQ(get_device_paramset_rec(dev, 1, "TEMP"), p);
  EXPECT_EQ(get_device_paramset_rec(dev, 99, "TEMP"), p);
  EXPECT_EQ(get_device_paramset_rec(dev, 1, "STATE"), nullptr);
  EXPECT_EQ(set_device_paramset(dev, 1, PS_VALUES, name.get(), DP_FLOAT, nullptr, 5, 1, nullptr, nullptr, nullptr,
                                nullptr, nullptr),
            p);
  EXPECT_EQ(count(), 3) << "in place";
  del_device_paramset(dev, 1, PS_VALUES, "TEMP");
  EXPECT_EQ(count(), 2);
  EXPECT_EQ(get_device_paramset_rec(dev, 99, "TEMP"), nullptr);
}

// Many names kept in the family's record (base points), removed, declared
// again and rewritten in a mixed order: every lookup finds what a plain walk
// of the list finds by the names as they are now.
TEST_F(ParamRecords, ManyRewrittenNamesAgreeWithTheListThroughRemovals) {
  constexpr int N = 40;
  std::vector<std::array<char, 8>> names(N);
  for (int i = 0; i < N; i++) std::snprintf(names[i].data(), names[i].size(), "P%02d", i);
  auto declare = [&](int i) {
    set_device_paramset(dev, 1, PS_MASTER, names[i].data(), DP_STRING, nullptr, 0, 0, nullptr, nullptr, nullptr,
                        nullptr, nullptr);
  };
  auto walk_find = [&](const char* name) -> param_rec* {
    for (param_rec* p = dev->params; p; p = p->next)
      if (p->channel == 1 && param_name(p) && std::strcmp(param_name(p), name) == 0) return p;
    return nullptr;
  };
  for (int i = 0; i < N; i++) declare(i);
  uint32_t rnd = 777;
  auto next = [&](uint32_t n) {
    rnd = rnd * 1103515245u + 12345u;
    return static_cast<int>((rnd >> 8) % n);
  };
  for (int step = 0; step < 1500; step++) {
    const int i = next(N);
    switch (next(3)) {
      case 0:
        del_device_paramset(dev, 1, PS_MASTER, names[i].data());
        break;
      case 1:
        declare(i);
        break;
      default:  // the family rewrites the text; the record keeps pointing at it
        names[i][0] = names[i][0] == 'P' ? 'Q' : 'P';
    }
    for (int k = 0; k < N; k++)
      for (const char letter : {'P', 'Q'}) {
        char name[8];
        std::snprintf(name, sizeof name, "%c%02d", letter, k);
        ASSERT_EQ(get_device_paramset_rec(dev, 1, name), walk_find(name)) << "step " << step << " " << name;
        ASSERT_EQ(get_device_paramset_rec(dev, 99, name), walk_find(name)) << "step " << step << " " << name;
      }
  }
}
// A family that promised to rewrite no names for a while (a bulk
// declaration): a rewrite from before the promise is seen when it is made,
// one after it ends is seen again; removing many records at once leaves the
// list and both lookups as removing each by its name does.
TEST_F(ParamRecords, SteadyNamesAndBulkRemovalAgreeWithStepByStep) {
  std::vector<std::array<char, 8>> names(6);
  for (size_t i = 0; i < names.size(); i++) std::snprintf(names[i].data(), names[i].size(), "P%02zu", i);
  for (auto& n : names)
    set_device_paramset(dev, 1, PS_MASTER, n.data(), DP_STRING, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr,
                        nullptr);
  set_device_paramset(dev, 2, PS_MASTER, "P01", DP_STRING, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr,
                      nullptr);
  param_rec* renamed = get_device_paramset_rec(dev, 1, "P00");
  names[0][0] = 'Q';
  {
    const param_names_steady steady(dev);
    EXPECT_EQ(get_device_paramset_rec(dev, 1, "Q00"), renamed) << "seen when the promise is made";
    const param_names_steady nested(dev);
    set_device_paramset(dev, 1, PS_VALUES, "STATE", DP_BOOL, nullptr, 1, 0, nullptr, nullptr, nullptr, nullptr,
                        nullptr);
  }
  names[0][0] = 'R';
  EXPECT_EQ(get_device_paramset_rec(dev, 1, "R00"), renamed) << "seen once the promise ended";

  std::vector<param_rec*> gone;
  for (const char* n : {"P01", "P03", "P04"}) gone.push_back(get_device_paramset_rec(dev, 1, n));
  del_device_paramset_recs(dev, gone);
  std::string order;
  for (const param_rec* p = dev->params; p; p = p->next) order += std::string(param_name(p)) + " ";
  EXPECT_EQ(order, "R00 P02 P05 P01 STATE ");
  EXPECT_EQ(get_device_paramset_rec(dev, 99, "P01"), get_device_paramset_rec(dev, 2, "P01"))
      << "the next of the name is the first";
  EXPECT_EQ(get_device_paramset_rec(dev, 1, "P03"), nullptr);
  EXPECT_EQ(count(), 5);
}

// The list in an order of the family's own: moved to its end through the
// registry, or relinked behind its back; removing and declaring go on right.
TEST_F(ParamRecords, ReorderedListKeepsItsIndex) {
  auto names = [&] {
    std::string out;
    for (const param_rec* p = dev->params; p; p = p->next) out += param_name(p);
    return out;
  };
  std::vector<param_rec*> r;
  for (const char* n : {"A", "B", "C", "D"})
    r.push_back(set_device_paramset(dev, 1, PS_VALUES, n, DP_INTEGER, nullptr, 1, 0, nullptr, nullptr, nullptr,
                                    nullptr, nullptr));
  set_device_paramset(dev, 2, PS_VALUES, "A", DP_INTEGER, nullptr, 1, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
  const param_rec* a2 = get_device_paramset_rec(dev, 2, "A");
  move_device_paramsets_to_end(dev, std::vector<param_rec*>{r[1], r[0]});
  EXPECT_EQ(names(), "CDABA");
  EXPECT_EQ(get_device_paramset_rec(dev, 99, "A"), a2) << "now the first A of the list";
  del_device_paramset(dev, 1, PS_VALUES, "D");
  EXPECT_EQ(names(), "CABA");
  set_device_paramset(dev, 1, PS_VALUES, "E", DP_INTEGER, nullptr, 1, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(names(), "CABAE");

  // Relinked by hand: C behind E.
  dev->params = r[1];  // B, A, A(2), E, C
  r[1]->next = r[0];
  r[0]->next = const_cast<param_rec*>(a2);
  param_rec* e = get_device_paramset_rec(dev, 1, "E");
  const_cast<param_rec*>(a2)->next = e;
  e->next = r[2];
  r[2]->next = nullptr;
  EXPECT_EQ(names(), "BAAEC");
  del_device_paramset(dev, 1, PS_VALUES, "A");
  EXPECT_EQ(names(), "BAEC");
  set_device_paramset(dev, 3, PS_VALUES, "F", DP_INTEGER, nullptr, 1, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(names(), "BAECF");
  EXPECT_EQ(count(), 5);
}

// Records declared alike on many devices share one declaration; a device
// holds only its records.
TEST_F(ParamRecords, DevicesDeclaredAlikeShareTheDeclarations) {
  const size_t before = param_defs_in_use();
  for (int n = 2; n < 50; n++) {
    device* d = list_test_device(28, 1000 + n);
    for (uint16_t ch = 1; ch <= 16; ch++)
      set_device_paramset(d, ch, PS_VALUES, "STATE", DP_BOOL, "SWITCH.STATE", 7, 1, nullptr, nullptr, "0", nullptr,
                          nullptr);
  }
  EXPECT_EQ(param_defs_in_use(), before + 1);
  // A record holds its link, its packed word, its definition's number and
  // three small fields, nothing of the declaration itself (24 bytes on a
  // 64-bit build, 20 on a 32-bit one).
  constexpr size_t fields = sizeof(void*) + 2 * sizeof(uint32_t) + 3 * sizeof(uint16_t);
  constexpr size_t align = alignof(param_rec);
  EXPECT_EQ(sizeof(param_rec), (fields + align - 1) / align * align);
  clear_device_list();
  EXPECT_LE(param_defs_in_use(), before) << "gone with the last record";
}

TEST(DpType, NamesByCode) {
  const char* names[] = {"INTEGER", "FLOAT", "BOOL", "STRING", "ACTION", "ENUM", "", ""};
  for (uint32_t code = 0; code < 8; code++) EXPECT_STREQ(dptype_name(code), names[code]);
}

}  // namespace
