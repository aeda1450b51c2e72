// set_parameter and get_parameter: the checks of the mode and the
// operations, the early answer, the dimmer LEVEL filter, the save trigger,
// and putParamset's members.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstring>
#include <ctime>
#include <optional>
#include <string>

#include "registry/binrpc.h"
#include "registry/descriptions.h"
#include "registry/events.h"
#include "registry/param_values.h"
#include "tests/registry/test_family_answers.h"
#include "tests/registry/test_family_env.h"

namespace {

using qovtest::Message;

class ParamValues : public StoreEnv {
 protected:
  void SetUp() override {
    StoreEnv::SetUp();
    dev = add_store_test_device(28, 1001);
    dev->_sync_paramsets(dev, 99, 0);
    d = as_store_test(dev);
  }
  device* dev = nullptr;
  store_test_device* d = nullptr;
};

TEST_F(ParamValues, ModeReachesOnlyItsParamsetKind) {
  answer_capture answers;
  // setValue of a MASTER parameter, putParamset of a VALUES one, an unknown name.
  EXPECT_EQ(set_parameter(SET_SETVALUE, dev, 0, "NUMBER", "5", 1), 1);
  EXPECT_EQ(set_parameter(SET_PUTPARAMSET, dev, 1, "STATE", "1", 1), 1);
  EXPECT_EQ(set_parameter(SET_SETVALUE, dev, 1, "NOPE", "1", 1), 1);
  EXPECT_EQ(set_parameter(SET_SETVALUE, dev, 2, "NUMBER", "1", 1), 1);
  auto msgs = answers.messages();
  ASSERT_EQ(msgs.size(), 4u);
  for (const Message& m : msgs) {
    EXPECT_EQ(m.fault_code(), -4);
    EXPECT_EQ(m.fault_string(), "Unknown parameter");
  }
  EXPECT_EQ(d->set_calls, 0);
  // Without the answer flag nothing is sent.
  EXPECT_EQ(set_parameter(SET_SETVALUE, dev, 0, "NUMBER", "5", 0), 1);
  EXPECT_TRUE(answers.bytes().empty());
}

TEST_F(ParamValues, NotWritable) {
  set_device_paramset(dev, 0, PS_MASTER, "RO", DP_INTEGER, nullptr, OP_READ, 0, nullptr, nullptr,
                      nullptr, nullptr, nullptr);
  answer_capture answers;
  EXPECT_EQ(set_parameter(SET_SETVALUE, dev, 1, "COUNTER", "3", 1), 1);
  auto msgs = answers.messages();
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0].fault_code(), -4);
  // putParamset passes over it silently.
  EXPECT_EQ(set_parameter(SET_PUTPARAMSET, dev, 0, "RO", "3", 1), 1);
  EXPECT_TRUE(answers.bytes().empty());
  EXPECT_EQ(d->set_calls, 0);
}

TEST_F(ParamValues, MissingDeviceValueOrSlot) {
  EXPECT_EQ(set_parameter(SET_SETVALUE, nullptr, 1, "STATE", "1", 0), 1);
  EXPECT_EQ(set_parameter(SET_SETVALUE, dev, 1, "STATE", nullptr, 0), 1);
  dev->_set_parameter = nullptr;
  answer_capture answers;
  EXPECT_EQ(set_parameter(SET_SETVALUE, dev, 1, "STATE", "1", 1), 1);
  auto msgs = answers.messages();
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0].fault_code(), -4);
}

// Whether an answer was on the connection when the family acted (it must
// not be: the answer tells what the family did).
int answered_before_slot = -1;
int peek_fd = -1;
// How the slot below answers: a reason given through refuse_set_value, or
// SET_REFUSED returned.
const char* refusal = nullptr;
bool refuse_in_slot = false;
int set_after_answer(device* dev, int16_t ch, const char* name, const char* value) {
  char c;
  answered_before_slot = recv(peek_fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 1 ? 1 : 0;
  wd = {9, 9, 9};  // a family that selects another channel for its events
  if (refusal) refuse_set_value(refusal);
  if (refuse_in_slot) return SET_REFUSED;
  return _set_store_test_parameter(dev, ch, name, value);
}

TEST_F(ParamValues, AnswersOnceTheFamilyActedAndRestoresTheEventTarget) {
  // The answer tells what the family did: success, or the fault with the
  // reason it refused the value for (nothing sent is never success); the
  // event target is the caller's again either way.
  auto fault = [](const char* text) {
    return qovtest::v_struct({{"faultCode", qovtest::v_int(-1)}, {"faultString", qovtest::v_str(text)}});
  };
  struct answer_case {
    const char* refusal;
    bool refuse_in_slot;
    int result;
    qovtest::Value answer;
  } cases[] = {
      {nullptr, false, 0, qovtest::v_str("")},
      {"gateway not ready", false, SET_REFUSED, fault("gateway not ready")},
      {nullptr, true, SET_REFUSED, fault("Failure")},
  };
  for (const answer_case& c : cases) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    const int saved_fd = currentfd;
    currentfd = pair[0];
    peek_fd = pair[1];
    refusal = c.refusal;
    refuse_in_slot = c.refuse_in_slot;
    dev->_set_parameter = set_after_answer;
    wd = {1001, 28, 1};
    EXPECT_EQ(set_parameter(SET_SETVALUE, dev, 1, "STATE", "1", 1), c.result);
    EXPECT_EQ(answered_before_slot, 0);
    EXPECT_EQ(wd.serial, 1001u);
    EXPECT_EQ(wd.type, 28);
    EXPECT_EQ(wd.channel, 1);
    currentfd = saved_fd;
    char buf[128];
    const ssize_t n = recv(pair[1], buf, sizeof buf, MSG_DONTWAIT);
    auto m = qovtest::decode_message(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->result, c.answer) << (c.refusal ? c.refusal : c.refuse_in_slot ? "SET_REFUSED" : "accepted");
    close(pair[0]);
    close(pair[1]);
  }
  refusal = nullptr;
  refuse_in_slot = false;
}

TEST_F(ParamValues, ResultOfParametersThatCannotBeRead) {
  // The slot answers 0, but PRESS is neither readable nor an event: 1.
  EXPECT_EQ(set_parameter(SET_SETVALUE, dev, 1, "PRESS", "1", 0), 1);
  EXPECT_EQ(d->press_calls, 1);
  EXPECT_EQ(set_parameter(SET_SETVALUE, dev, 2, "TEXT", "x", 0), 0);
  EXPECT_EQ(d->text[2], "x");
  // Channel 99 takes the first record of the name.
  EXPECT_EQ(set_parameter(SET_SETVALUE, dev, 99, "SELECT", "2", 0), 0);
  EXPECT_EQ(d->select[0], 2) << "the slot gets channel 99";
}

TEST_F(ParamValues, PutParamsetArmsTheSaveTrigger) {
  const uint32_t before = static_cast<uint32_t>(time(nullptr));
  EXPECT_EQ(set_parameter(SET_SETVALUE, dev, 1, "STATE", "1", 0), 0);
  EXPECT_EQ(save_paramsets_trigger.time, 0u) << "setValue arms nothing";
  EXPECT_EQ(set_parameter(SET_PUTPARAMSET, dev, 0, "NUMBER", "12", 0), 0);
  EXPECT_EQ(d->number, 12);
  EXPECT_EQ(save_paramsets_trigger.type, 28);
  EXPECT_EQ(save_paramsets_trigger.serial, 1001u);
  EXPECT_EQ(save_paramsets_trigger.channel, 0);
  EXPECT_EQ(save_paramsets_trigger.source, SAVE_SOURCE_VALUE);
  EXPECT_GE(save_paramsets_trigger.time, before);
  EXPECT_LE(save_paramsets_trigger.time, before + 2);
}

TEST_F(ParamValues, LevelFilter) {
  param[P_LEVELFILTER] = "60";
  auto set = [&](const char* v) { return set_parameter(SET_SETVALUE, dev, 1, "LEVEL", v, 0); };
  EXPECT_EQ(set("0.5"), 0);
  EXPECT_EQ(d->set_calls, 1);
  EXPECT_EQ(set("0.5"), 1) << "the same level within the filter time is dropped";
  EXPECT_EQ(d->set_calls, 1);
  EXPECT_EQ(set("0.6"), 0) << "another level passes";
  EXPECT_EQ(d->set_calls, 2);
  // A level read back by the device is filtered as well.
  d->level[1] = 0.25f;
  EXPECT_EQ(get_parameter(dev, 1, "LEVEL", nullptr), "0.250000");
  EXPECT_EQ(set("0.25"), 1);
  EXPECT_EQ(d->set_calls, 2);
  // A read for a caller does not count as read-back.
  d->level[1] = 0.75f;
  get_parameter(dev, 1, "LEVEL", "getValue");
  EXPECT_EQ(set("0.75"), 0);
  // Once the filter time has passed the same level goes through again;
  // every dropped call refreshes the time.
  param_rec* p = get_device_paramset_rec(dev, 1, "LEVEL");
  param_level_memory(dev, p)->last_time -= 61;
  EXPECT_EQ(set("0.75"), 0);
  EXPECT_EQ(d->set_calls, 4);
  // Without LEVELFILTER nothing is dropped.
  param[P_LEVELFILTER].reset();
  EXPECT_EQ(set("0.75"), 0);
  EXPECT_EQ(d->set_calls, 5);
}

TEST_F(ParamValues, LevelFilterNeedsTheDimmerControl) {
  param[P_LEVELFILTER] = "60";
  set_device_paramset(dev, 2, PS_VALUES, "LEVEL", DP_FLOAT, "BLIND.LEVEL", 7, 1, "0", "1", "0",
                      nullptr, nullptr);
  for (int i = 0; i < 3; i++) EXPECT_EQ(set_parameter(SET_SETVALUE, dev, 2, "LEVEL", "0.5", 0), 0);
  EXPECT_EQ(d->set_calls, 3);
}

TEST_F(ParamValues, GetParameter) {
  set_device_paramset(dev, 1, PS_VALUES, "TRIGGER", DP_ACTION, nullptr, OP_READ, 0, nullptr,
                      nullptr, nullptr, nullptr, nullptr);
  set_device_paramset(dev, 1, PS_VALUES, "RSSI_PEER", DP_INTEGER, nullptr, OP_READ, 0, nullptr,
                      nullptr, nullptr, nullptr, nullptr);
  dev->rssi = -73;
  d->text[1] = std::string(80, 'x');
  d->counter[2] = 17;
  const int gets = d->get_calls;
  EXPECT_EQ(get_parameter(dev, 1, "TRIGGER", "getValue"), "1");
  EXPECT_EQ(get_parameter(dev, 1, "RSSI_PEER", "getValue"), "-73");
  EXPECT_EQ(d->get_calls, gets) << "neither asks the family";
  EXPECT_EQ(get_parameter(dev, 1, "TEXT", "getValue"), std::string(80, 'x')) << "long texts are read whole";
  EXPECT_EQ(get_parameter(dev, 2, "COUNTER", nullptr), "17");
  EXPECT_EQ(get_parameter(dev, 99, "COUNTER", nullptr), "0") << "the first COUNTER is channel 1's";
  // Unknown, not readable, no device, no name, no slot: empty.
  EXPECT_EQ(get_parameter(dev, 1, "NOPE", nullptr), "");
  EXPECT_EQ(get_parameter(dev, 1, "PRESS", nullptr), "");
  EXPECT_EQ(get_parameter(nullptr, 1, "TEXT", nullptr), "");
  EXPECT_EQ(get_parameter(dev, 1, "", nullptr), "");
  dev->_get_parameter = nullptr;
  EXPECT_EQ(get_parameter(dev, 1, "TEXT", nullptr), "");
}

TEST(SecretValues, AreMasked) {
  for (const char* name : {"PASS", "APIKEY", "P_APIKEY"}) {
    EXPECT_TRUE(is_secret_parameter(name));
    EXPECT_STREQ(shown_value(name, "hunter2"), "********");
  }
  for (const char* name : {"PASSWORD", "pass", "APIKEY2", "", static_cast<const char*>(nullptr)}) {
    EXPECT_FALSE(is_secret_parameter(name));
    EXPECT_STREQ(shown_value(name, "v"), "v");
  }
  EXPECT_STREQ(shown_value("X", nullptr), "");
}

// A putParamset request's table entry: address, key, then the flattened struct.
rpc_request put_request(const std::vector<std::pair<std::string, rpc_value>>& members,
                        int32_t announced) {
  rpc_request r;
  r.method = "putParamset";
  auto str = [](const std::string& s) {
    rpc_value v;
    v.tag = RPC_STRING;
    v.vs = s;
    return v;
  };
  r.values.push_back(str("QOV2801001:0"));
  r.values.push_back(str("MASTER"));
  rpc_value n;
  n.tag = RPC_INTEGER;
  n.vl = announced;
  r.values.push_back(n);
  for (const auto& [k, v] : members) {
    r.values.push_back(str(k));
    r.values.push_back(v);
  }
  r.count = static_cast<int32_t>(r.values.size());
  return r;
}

rpc_value int_value(int32_t i) {
  rpc_value v;
  v.tag = RPC_INTEGER;
  v.vl = i;
  return v;
}

TEST_F(ParamValues, PutParamsetMembers) {
  rpc_value b;
  b.tag = RPC_BOOL;
  b.vb = 1;
  rpc_value f;
  f.tag = RPC_DOUBLE;
  f.vd = 1.25;
  rpc_value s;
  s.tag = RPC_STRING;
  s.vs = " \t  my label \r\n";
  rpc_value a;
  a.tag = RPC_ARRAY;
  const rpc_request r = put_request({{"NUMBER", int_value(33)},
                                     {"ENABLED", b},
                                     {"FACTOR", f},
                                     {"LABEL", s},
                                     {"STATE", int_value(1)},  // VALUES: not reached
                                     {"MODE", a}},             // no single value
                                    6);
  answer_capture answers;
  process_putParamset(dev, 0, "VALUES", 6, r);
  EXPECT_TRUE(answers.bytes().empty()) << "members are applied without answers";
  EXPECT_EQ(d->number, 33);
  EXPECT_EQ(d->enabled, 1);
  EXPECT_FLOAT_EQ(d->factor, 1.25f);
  EXPECT_EQ(d->label, "my label");
  EXPECT_EQ(d->state[0], 0);
  EXPECT_EQ(d->set_calls, 4);
  EXPECT_EQ(save_paramsets_trigger.source, SAVE_SOURCE_VALUE);
}

// A member refused by the registry's range check or by the family gives the
// fault text putParamset answers (the first one); the other members are
// applied all the same.
TEST_F(ParamValues, PutParamsetGivesTheFirstRefusal) {
  dev->meta_flags |= DEV_WRITES_IN_RANGE;
  rpc_value f;
  f.tag = RPC_DOUBLE;
  f.vd = 2.0;
  struct put_case {
    const char* refusal;  // what the family gives for LABEL
    int32_t number;       // declared 0 to 100
    std::optional<std::string> answer;
  } cases[] = {
      {nullptr, 50, std::nullopt},
      {nullptr, 101, "Failure"},
      {"gateway not ready", 50, "gateway not ready"},
      {"gateway not ready", -1, "Failure"},  // NUMBER comes first
  };
  dev->_set_parameter = [](device* dv, int16_t ch, const char* name, const char* value) {
    if (refusal && std::strcmp(name, "LABEL") == 0) refuse_set_value(refusal);
    return _set_store_test_parameter(dv, ch, name, value);
  };
  for (const put_case& c : cases) {
    SCOPED_TRACE(std::to_string(c.number) + " " + (c.refusal ? c.refusal : "-"));
    rpc_value label;
    label.tag = RPC_STRING;
    label.vs = "x";
    d->number = 7;
    d->factor = 1.0f;
    refusal = c.refusal;
    const rpc_request r = put_request({{"NUMBER", int_value(c.number)}, {"LABEL", label}, {"FACTOR", f}}, 3);
    EXPECT_EQ(process_putParamset(dev, 0, "MASTER", 3, r), c.answer);
    EXPECT_EQ(d->number, c.number >= 0 && c.number <= 100 ? c.number : 7);
    EXPECT_FLOAT_EQ(d->factor, 2.0f) << "the members after a refused one are applied";
  }
  refusal = nullptr;
}

TEST_F(ParamValues, PutParamsetCountBeyondTheRequestIsBounded) {
  const rpc_request r = put_request({{"NUMBER", int_value(5)}}, 0x7FFFFFFF);
  process_putParamset(dev, 0, "MASTER", 0x7FFFFFFF, r);
  EXPECT_EQ(d->set_calls, 1);
  process_putParamset(dev, 0, "MASTER", -3, r);
  EXPECT_EQ(d->set_calls, 1);
  process_putParamset(nullptr, 0, "MASTER", 1, r);
}

}  // namespace
