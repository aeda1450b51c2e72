// Paramset descriptions and values: parameter structs against wire bytes,
// VALUE_LIST splitting and its limit, INSTALL_TEST, the RGBW state and the
// getParamsetDescription / getParamset answers.
#include <gtest/gtest.h>

#include "registry/binrpc.h"
#include "registry/descriptions.h"
#include "tests/harness/binrpc_wire.h"
#include "tests/registry/hex_fixture.h"
#include "tests/registry/test_family_answers.h"
#include "tests/registry/test_family_env.h"

namespace {

using qovtest::Message;
using qovtest::Value;
using qovtest::v_bool;
using qovtest::v_double;
using qovtest::v_int;
using qovtest::v_str;

// Fixture with one type 28 device, number 1001, whose family has declared its paramsets before
// each test starts. Tests work at two levels. Some write a description straight into the buffer at
// broot and compare its bytes, others run a request handler through answer() and compare the
// decoded message.
class Paramsets : public StoreEnv {
 protected:
  void SetUp() override {
    StoreEnv::SetUp();
    // The order matters: StoreEnv has to be up before a device can be added, and the paramsets are
    // declared last, through the device's own slot. The handlers read those records, so a device
    // that was not synced would describe nothing.
    dev = add_store_test_device(28, 1001);
    dev->base = "HM-RC-19";
    dev->_sync_paramsets(dev, 99, 0);
  }
  void TearDown() override {
    // Tests that call init_rpc themselves leave their buffer to this call. After
    // described_parameter the buffer has been released already, so free_rpc has to bear a second
    // call.
    free_rpc();
    StoreEnv::TearDown();
  }
  // Hex of what follows the message header. rpc_length() counts the header too, hence the
  // subtraction. Expected texts can so leave out the header and its length field.
  static std::string body() { return to_hex(broot + RPC_HEADER_LEN, rpc_length() - RPC_HEADER_LEN); }

  // One answer of a handler, decoded.
  template <typename F>
  Message answer(F&& handler) {
    // The capture has to exist before the handler runs, or the answer would not be collected.
    answer_capture capture;
    handler();
    auto msgs = capture.messages();
    // EXPECT and not ASSERT, because the fatal form needs a function that returns void. With no
    // message an empty one is returned, so the test goes on to its own comparisons instead of
    // reading past the vector.
    EXPECT_EQ(msgs.size(), 1u);
    return msgs.empty() ? Message{} : msgs[0];
  }
  // The members of a struct value, keys only.
  static std::vector<std::string> keys(const Value& v) {
    // Keys are kept in the order of the wire, so comparing this vector checks the member order as
    // well as the names.
    std::vector<std::string> out;
    for (const auto& [k, x] : v.members) out.push_back(k);
    return out;
  }

  device* dev = nullptr;
};

TEST_F(Paramsets, EnumDescriptionInMemberOrder) {
  // Every direct write starts with init_rpc. put_device_paramset only appends, which is what lets
  // the next test put two descriptions one after the other.
  init_rpc(0);
  // The arguments 2, 3 and 1 come out as TAB_ORDER, OPERATIONS and FLAGS. The null unit is still
  // written, as an empty string. With a control and a value list the struct has its full 11
  // members, the 0000000B after the name.
  put_device_paramset(2, "MODE", DP_ENUM, "X.MODE", 3, 1, "0", "2", "1", nullptr, "|off|on");
  EXPECT_EQ(body(), to_hex(hex(
      "00000004 'MODE' 00000101 0000000B"
      "00000002 'ID' 00000003 00000004 'MODE'"
      "00000004 'UNIT' 00000003 00000000"
      "00000009 'TAB_ORDER' 00000001 00000002"
      "0000000A 'OPERATIONS' 00000001 00000003"
      "00000005 'FLAGS' 00000001 00000001"
      "00000007 'CONTROL' 00000003 00000006 'X.MODE'"
      "00000004 'TYPE' 00000003 00000004 'ENUM'"
      "00000003 'MIN' 00000001 00000000"
      "00000003 'MAX' 00000001 00000002"
      "00000007 'DEFAULT' 00000001 00000001"
      "0000000A 'VALUE_LIST' 00000100 00000002 00000003 00000003 'off' 00000003 00000002 'on'")));
}

TEST_F(Paramsets, FloatAndBoolDescriptionsInMemberOrder) {
  init_rpc(0);
  // An empty control and a null one both drop the CONTROL member, which leaves 9 members in each
  // struct. A float is a mantissa scaled by 2^30 and an exponent of two: 1.0 is 0.5 * 2^1, so
  // 20000000 and 1, while 0.5 is 0.5 * 2^0, so 20000000 and 0.
  put_device_paramset(0, "LEVEL", DP_FLOAT, "", 7, 1, "0.0", "1.0", "0.5", "%", nullptr);
  // The limits of a BOOL are fixed. The texts "7" and "0" given here are ignored, and MIN is
  // written false and MAX true. The null default becomes false.
  put_device_paramset(1, "ON", DP_BOOL, nullptr, 5, 9, "7", "0", nullptr, nullptr, nullptr);
  EXPECT_EQ(body(), to_hex(hex(
      "00000005 'LEVEL' 00000101 00000009"
      "00000002 'ID' 00000003 00000005 'LEVEL'"
      "00000004 'UNIT' 00000003 00000001 '%'"
      "00000009 'TAB_ORDER' 00000001 00000000"
      "0000000A 'OPERATIONS' 00000001 00000007"
      "00000005 'FLAGS' 00000001 00000001"
      "00000004 'TYPE' 00000003 00000005 'FLOAT'"
      "00000003 'MIN' 00000004 00000000 00000000"
      "00000003 'MAX' 00000004 20000000 00000001"
      "00000007 'DEFAULT' 00000004 20000000 00000000"
      "00000002 'ON' 00000101 00000009"
      "00000002 'ID' 00000003 00000002 'ON'"
      "00000004 'UNIT' 00000003 00000000"
      "00000009 'TAB_ORDER' 00000001 00000001"
      "0000000A 'OPERATIONS' 00000001 00000005"
      "00000005 'FLAGS' 00000001 00000009"
      "00000004 'TYPE' 00000003 00000004 'BOOL'"
      "00000003 'MIN' 00000002 00"
      "00000003 'MAX' 00000002 01"
      "00000007 'DEFAULT' 00000002 00")));
}

// Decodes the one parameter struct written by put_device_paramset.
Value described_parameter(uint32_t type, const char* min, const char* max, const char* dflt,
                          const char* list) {
  // Builds a complete message around the one parameter so that the ordinary decoder can read it: a
  // struct of one member, then that member. The count given to putstructnum must match the number
  // of descriptions that follow.
  init_rpc(0);
  putstructnum(1);
  put_device_paramset(0, "P", type, nullptr, 1, 0, min, max, dflt, nullptr, list);
  // Has to come after the last write, since it enters the final length in the header. The result
  // is the number of bytes to decode.
  const uint32_t n = set_rpc_length();
  std::string error;
  // The bytes are copied into a string and decoded into values of their own, so the buffer can be
  // freed on the next line.
  auto m = qovtest::decode_message(std::string(reinterpret_cast<char*>(broot), n), &error);
  free_rpc();
  EXPECT_TRUE(m) << error;
  // A message that failed to decode gives an empty Value. The callers then fail on their member
  // count.
  const Value* p = m ? m->result.member("P") : nullptr;
  return p ? *p : Value{};
}

// Each row gives the three limit texts and the typed values they must become. Numbers are read as
// far as they go, so "12x" gives 12, and a missing text gives 0 or an empty string. BOOL and
// ACTION have fixed limits, but only BOOL reads its default: "3" gives true there, while "1" for
// an ACTION stays false.
TEST_F(Paramsets, LimitsByType) {
  const struct {
    uint32_t type;
    const char *min, *max, *dflt;
    Value want_min, want_max, want_default;
  } rows[] = {
      {DP_INTEGER, "-5", "12x", nullptr, v_int(-5), v_int(12), v_int(0)},
      {DP_FLOAT, "-1.5", nullptr, "0.25", v_double(-1.5), v_double(0), v_double(0.25)},
      {DP_BOOL, "5", "0", "3", v_bool(false), v_bool(true), v_bool(true)},
      {DP_STRING, "a", nullptr, "c d", v_str("a"), v_str(""), v_str("c d")},
      {DP_ACTION, "1", "1", "1", v_bool(false), v_bool(true), v_bool(false)},
      {6, "4", "5", "6", v_int(4), v_int(5), v_int(6)},  // undeclared code: still well formed
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.type);
    const Value p = described_parameter(r.type, r.min, r.max, r.dflt, nullptr);
    // Nine members means neither CONTROL nor VALUE_LIST. The check is fatal because member() gives
    // null for an absent name and the lines below dereference it.
    ASSERT_EQ(p.members.size(), 9u);
    EXPECT_EQ(*p.member("MIN"), r.want_min);
    EXPECT_EQ(*p.member("MAX"), r.want_max);
    EXPECT_EQ(*p.member("DEFAULT"), r.want_default);
  }
}

// A list that starts with | is split at |, so the comma in "c,d" stays inside its item. The other
// lists are split at commas, with or without one in front. Empty items are dropped, wherever they
// stand: "x,,y," gives x and y, and "||" gives nothing.
TEST_F(Paramsets, ValueListSplitting) {
  const struct {
    const char* list;
    std::vector<std::string> items;
  } rows[] = {
      {"|a b|c,d|e", {"a b", "c,d", "e"}},
      {",x,y", {"x", "y"}},
      {"x,,y,", {"x", "y"}},
      {"||", {}},
      {"", {}},
      {nullptr, {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.list ? r.list : "(none)");
    const Value p = described_parameter(DP_ENUM, "0", "1", "0", r.list);
    EXPECT_EQ(p.members.size(), 10u) << "VALUE_LIST is counted even when empty";
    ASSERT_NE(p.member("VALUE_LIST"), nullptr);
    std::vector<std::string> got;
    for (const Value& v : p.member("VALUE_LIST")->items) got.push_back(v.s);
    EXPECT_EQ(got, r.items);
  }
}

TEST_F(Paramsets, ValueListIsCutAtItsCountLimit) {
  std::string list;
  // Builds ",0,1,2" and so on up to 299, which is 300 items. The first 255 are kept, 0 to 254, and
  // the 45 at the end are dropped. The array count on the wire must follow the cut, or the message
  // would not decode.
  for (int i = 0; i < 300; i++) list += "," + std::to_string(i);
  const Value p = described_parameter(DP_ENUM, "0", "299", "0", list.c_str());
  const auto& items = p.member("VALUE_LIST")->items;
  ASSERT_EQ(items.size(), VALUE_LIST_LIMIT);
  EXPECT_EQ(items.front().s, "0");
  EXPECT_EQ(items.back().s, "254");
}

TEST_F(Paramsets, DescriptionOfValuesAddsInstallTestOnFamilyChannels) {
  // The six parameters of the family take the tab orders 0 to 5. INSTALL_TEST is appended by the
  // handler and takes the next one, 6.
  Message m = answer([&] { process_getParamsetDescription(dev, 1, "VALUES"); });
  EXPECT_EQ(keys(m.result), (std::vector<std::string>{"STATE", "LEVEL", "COUNTER", "TEXT", "PRESS",
                                                      "SELECT", "INSTALL_TEST"}));
  const Value& it = *m.result.member("INSTALL_TEST");
  EXPECT_EQ(it.member("TYPE")->s, "ACTION");
  EXPECT_EQ(it.member("OPERATIONS")->i, 2);
  EXPECT_EQ(it.member("FLAGS")->i, 3);
  EXPECT_EQ(it.member("TAB_ORDER")->i, 6);
  // The added parameter has no control, so the member is absent rather than empty.
  EXPECT_EQ(it.member("CONTROL"), nullptr);
  for (int i = 0; i < 6; i++) EXPECT_EQ(m.result.members[i].second.member("TAB_ORDER")->i, i);
  // The level's control and float limits come from the declaration.
  const Value& level = *m.result.member("LEVEL");
  EXPECT_EQ(level.member("CONTROL")->s, "DIMMER.LEVEL");
  EXPECT_EQ(*level.member("MAX"), v_double(1.0));
  EXPECT_EQ(level.member("UNIT")->s, "100%");

  // Channel 0 holds no VALUES here: nothing is added.
  m = answer([&] { process_getParamsetDescription(dev, 0, "VALUES"); });
  EXPECT_EQ(m.result, qovtest::v_struct({}));
  // A family INSTALL_TEST parameter is not doubled.
  set_device_paramset(dev, 2, PS_VALUES, "INSTALL_TEST", DP_ACTION, nullptr, 2, 0, nullptr,
                      nullptr, nullptr, nullptr, nullptr);
  // The channel's own INSTALL_TEST is among these seven names. A second one added by the handler
  // would make eight.
  m = answer([&] { process_getParamsetDescription(dev, 2, "VALUES"); });
  EXPECT_EQ(keys(m.result).size(), 7u);
}

TEST_F(Paramsets, MasterDescriptionUsesTheDeclaredLimits) {
  Message m = answer([&] { process_getParamsetDescription(dev, 0, "MASTER"); });
  EXPECT_EQ(keys(m.result),
            (std::vector<std::string>{"NUMBER", "FACTOR", "ENABLED", "LABEL", "MODE", "PASS"}));
  // Each limit arrives in the wire type of its parameter: 7 as an integer, 0.5 as a double and
  // "none" as a string. The comparison covers type and value together.
  EXPECT_EQ(*m.result.member("NUMBER")->member("DEFAULT"), v_int(7));
  EXPECT_EQ(*m.result.member("FACTOR")->member("MIN"), v_double(0.5));
  EXPECT_EQ(*m.result.member("LABEL")->member("DEFAULT"), v_str("none"));
  std::vector<std::string> modes;
  for (const Value& v : m.result.member("MODE")->member("VALUE_LIST")->items) modes.push_back(v.s);
  EXPECT_EQ(modes, (std::vector<std::string>{"off", "on", "auto"}));
}

TEST_F(Paramsets, SetNames) {
  // No name describes LINKS, which nobody declares: an empty struct.
  EXPECT_EQ(answer([&] { process_getParamsetDescription(dev, 1, nullptr); }).result,
            qovtest::v_struct({}));
  EXPECT_EQ(answer([&] { process_getParamset(dev, 1, "LINKS"); }).result, qovtest::v_struct({}));
  // Set names are matched whole and with their case, so neither "values" nor "MASTERX" passes for
  // a known one. Both handlers must refuse them with the same fault, which the inner loop checks.
  for (const char* name : {"FOO", "values", "MASTERX"}) {
    SCOPED_TRACE(name);
    for (int describe : {0, 1}) {
      Message m = answer([&] {
        if (describe)
          process_getParamsetDescription(dev, 1, name);
        else
          process_getParamset(dev, 1, name);
      });
      EXPECT_TRUE(m.is_fault());
      EXPECT_EQ(m.fault_code(), -1);
      EXPECT_EQ(m.fault_string(), "type error");
    }
  }
  EXPECT_EQ(paramset_kind_of("MASTER"), PS_MASTER);
  EXPECT_EQ(paramset_kind_of("VALUES"), PS_VALUES);
  EXPECT_EQ(paramset_kind_of("LINKS"), PS_LINKS);
  // A missing name maps to the same kind as LINKS, which is why the null request above gets an
  // empty struct and not a fault.
  EXPECT_EQ(paramset_kind_of(nullptr), PS_LINKS);
}

TEST_F(Paramsets, ValuesAreTypedByTheirRecords) {
  auto* d = as_store_test(dev);
  d->state[1] = 1;
  // 0.75 has an exact binary form, so it passes from float through the wire format to double
  // unchanged and can be compared for equality.
  d->level[1] = 0.75f;
  d->counter[1] = 42;
  d->text[1] = "hello";
  d->select[1] = 2;
  Message m = answer([&] { process_getParamset(dev, 1, "VALUES"); });
  // PRESS is write-only and left out; INSTALL_TEST reads false.
  EXPECT_EQ(m.result, qovtest::v_struct({{"STATE", v_bool(true)},
                                         {"LEVEL", v_double(0.75)},
                                         {"COUNTER", v_int(42)},
                                         {"TEXT", v_str("hello")},
                                         {"SELECT", v_int(2)},
                                         {"INSTALL_TEST", v_bool(false)}}));
  // Channel 0 has no INSTALL_TEST.
  d->number = 9;
  d->pass = "secret";
  m = answer([&] { process_getParamset(dev, 0, "MASTER"); });
  EXPECT_EQ(*m.result.member("NUMBER"), v_int(9));
  EXPECT_EQ(*m.result.member("PASS"), v_str("secret"));
  EXPECT_EQ(m.result.member("INSTALL_TEST"), nullptr);
}

TEST_F(Paramsets, FgetParameterIsWrittenWithItsDefaultWithoutAskingTheFamily) {
  // Declared again with the default 5, then marked.
  param_rec* p = set_device_paramset(dev, 1, PS_VALUES, "COUNTER", DP_INTEGER, nullptr, 5, 1, "0", "1000", "5",
                                     nullptr, nullptr);
  // The mark goes on the record that the declaration returned. From here the family holds 42 and
  // the record's default is 5, so the answer tells which of the two was used.
  p->bits |= PARAM_FGET;
  as_store_test(dev)->counter[1] = 42;
  // Counted as a difference, so calls made before this request do not matter.
  const int gets_before = as_store_test(dev)->get_calls;
  Message m = answer([&] { process_getParamset(dev, 1, "VALUES"); });
  EXPECT_EQ(*m.result.member("COUNTER"), v_int(5));
  // Six family parameters less PRESS, which is not readable, and COUNTER, which is answered from
  // its record, leave four. INSTALL_TEST is answered without the family as well.
  EXPECT_EQ(as_store_test(dev)->get_calls - gets_before, 4) << "STATE, LEVEL, TEXT, SELECT";
}

TEST_F(Paramsets, RgbwDescriptionMarksTheFetch) {
  set_device_paramset(dev, 2, PS_VALUES, "RGBW", DP_STRING, "RGBW_COLOR.RGBW", 7, 1, nullptr,
                      nullptr, nullptr, nullptr, nullptr);
  // 0x10 is an extra bit beside the fetch state. It must survive all three requests, which shows
  // that the handler replaces the state and not the whole field.
  dev->meta_flags = DEV_RGBW_UNFETCHED | 0x10;
  answer([&] { process_getParamset(dev, 2, "VALUES"); });
  EXPECT_EQ(dev->meta_flags, DEV_RGBW_UNFETCHED | 0x10) << "values do not count";
  answer([&] { process_getParamsetDescription(dev, 1, "VALUES"); });
  EXPECT_EQ(dev->meta_flags, DEV_RGBW_UNFETCHED | 0x10) << "another channel";
  answer([&] { process_getParamsetDescription(dev, 2, "VALUES"); });
  // Only a description of the channel that holds the RGBW parameter moves the state on.
  EXPECT_EQ(dev->meta_flags, DEV_RGBW_FETCHED | 0x10);
}

TEST_F(Paramsets, HandlerIsCalledAroundEachDescription) {
  // Static because the handler is a plain function pointer: a lambda can convert to one only
  // without captures, and so can reach no local variable. It is cleared first as it outlives a
  // single run of the test.
  static std::vector<std::string> calls;
  calls.clear();
  param_rec* p = get_device_paramset_rec(dev, 0, "MODE");
  ASSERT_TRUE(set_param_handler(p, [](device*, uint16_t channel, uint8_t kind, const char* name, int phase) {
    calls.push_back(std::string(name) + ":" + std::to_string(channel) + ":" + std::to_string(kind) + ":" +
                    std::to_string(phase));
  }));
  answer([&] { process_getParamsetDescription(dev, 0, "MASTER"); });
  // Each entry reads name, channel, kind, phase. Phase 0 comes before the description is written
  // and phase 1 after it. Only MODE has a handler, so the other five MASTER parameters add no
  // entries.
  EXPECT_EQ(calls, (std::vector<std::string>{"MODE:0:1:0", "MODE:0:1:1"}));
  answer([&] { process_getParamset(dev, 0, "MASTER"); });
  EXPECT_EQ(calls.size(), 2u) << "not for values";
}

// A hook that declares its parameter anew before the description (a value
// list it fills in only then) is described with what it declared.
TEST_F(Paramsets, HookThatDeclaresItsParameterAnewIsDescribedWithTheNewList) {
  static std::string rooms;
  rooms = "Kitchen,Hall";
  // Static so that the lambda can name itself without capturing, which it needs to do when it
  // installs itself again.
  static const param_handler_fn hook = [](device* d, uint16_t channel, uint8_t, const char*, int phase) {
    param_rec* p = set_device_paramset(d, channel, PS_MASTER, "ROOM", DP_ENUM, nullptr, 3, 1, "0", "9", "0", nullptr,
                                       phase == 0 ? rooms.c_str() : "LOADING");
    // The handler is set again after each declaration, so that the call for phase 1 still finds
    // it.
    if (p) set_param_handler(p, hook);
  };
  // Starts with the placeholder list. Phase 0 replaces it with the two rooms just before the
  // description is written, and phase 1 puts the placeholder back.
  param_rec* p = set_device_paramset(dev, 0, PS_MASTER, "ROOM", DP_ENUM, nullptr, 3, 1, "0", "9", "0", nullptr,
                                     "LOADING");
  ASSERT_TRUE(set_param_handler(p, hook));
  Message m = answer([&] { process_getParamsetDescription(dev, 0, "MASTER"); });
  const Value* room = m.result.member("ROOM");
  ASSERT_NE(room, nullptr);
  EXPECT_EQ(*room->member("VALUE_LIST"), qovtest::v_array({v_str("Kitchen"), v_str("Hall")}));
  // p was taken before the request. Reading through it relies on a new declaration of the same
  // name reusing the record in place.
  EXPECT_STREQ(param_value_list(p), "LOADING") << "and afterwards what phase 1 declared";
}

TEST_F(Paramsets, MissingDeviceAnswersAnEmptyStruct) {
  // No device is not a fault for either handler. answer() also checks that exactly one message was
  // sent.
  EXPECT_EQ(answer([&] { process_getParamset(nullptr, 1, "VALUES"); }).result, qovtest::v_struct({}));
  EXPECT_EQ(answer([&] { process_getParamsetDescription(nullptr, 1, "MASTER"); }).result,
            qovtest::v_struct({}));
}

}  // namespace
