// A small, independent BIN-RPC encoder and decoder for tests and stand-ins.
//
// Messages are byte strings: "Bin", a type byte, a big-endian u32 body length,
// then the body. Values are tagged: 1 integer (i32), 2 boolean (1 byte),
// 3 string (u32 length + bytes), 4 double (i32 mantissa, i32 exponent,
// value = mantissa * 2^-30 * 2^exponent), 0x100 array, 0x101 struct.
// There is no base64 type in this format.
#pragma once
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qovtest {

using Bytes = std::string;  // raw message bytes

enum class Tag : uint32_t { Integer = 1, Boolean = 2, String = 3, Double = 4, Array = 0x100, Struct = 0x101 };

enum MsgType : uint8_t { MSG_REQUEST = 0x00, MSG_RESPONSE = 0x01, MSG_REPLAY = 0x14, MSG_FAULT = 0xFF };

// One decoded value. Only the fields of its tag are meaningful.
struct Value {
  Tag tag = Tag::String;
  int32_t i = 0;  // integer
  uint8_t b = 0;  // boolean byte as on the wire (0, 1, or whatever a peer sent)
  double d = 0;   // double
  std::string s;  // string
  std::vector<Value> items;                            // array elements
  std::vector<std::pair<std::string, Value>> members;  // struct members, wire order

  // First struct member of that key, or nullptr.
  const Value* member(std::string_view key) const;
  bool operator==(const Value&) const = default;
};

Value v_int(int32_t v);
Value v_bool(bool v);
Value v_bool_byte(uint8_t raw);
Value v_str(std::string v);
Value v_double(double v);
Value v_array(std::vector<Value> items);
Value v_struct(std::vector<std::pair<std::string, Value>> members);

// Readable one-line form, e.g. {"faultCode":-1,"faultString":"x"}; used by gtest.
std::string describe(const Value& v);
std::ostream& operator<<(std::ostream& os, const Value& v);

// A whole decoded message.
struct Message {
  uint8_t type = MSG_REQUEST;
  std::string method;         // requests (types 0x00, 0x14)
  std::vector<Value> params;  // requests
  Value result;               // responses and faults

  bool is_fault() const { return type == MSG_FAULT; }
  int32_t fault_code() const;        // 0 when not a fault
  std::string fault_string() const;  // "" when not a fault
};

// One "event" call: what an interface process or the daemon reports.
struct Event {
  std::string interface_id;
  std::string address;
  std::string datapoint;
  Value value;
  bool operator==(const Event&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Event& e);

// Encoding of single values and whole messages.
void append_value(Bytes& out, const Value& v);
Bytes encode_request(std::string_view method, const std::vector<Value>& params, uint8_t type = MSG_REQUEST);
Bytes encode_response(const Value& result);
Bytes encode_fault(int32_t code, std::string_view text);
// "system.multicall" with one {methodName, params} struct per call.
Bytes encode_multicall(const std::vector<std::pair<std::string, std::vector<Value>>>& calls);
// "system.multicall" of "event" calls with params (id, address, datapoint, value).
Bytes encode_event_multicall(const std::vector<Event>& events);

// The double fields as written on the wire: frexp mantissa * 2^30 truncated, exponent.
std::pair<int32_t, int32_t> double_fields(double v);

// Total size (8 + body length) once the 8 header bytes are there and begin
// with "Bin"; nullopt before that or for anything else.
std::optional<size_t> frame_size(std::string_view bytes);

// Decodes exactly one complete message (the bytes must end with it). On
// failure returns nullopt and, when error is given, says why.
std::optional<Message> decode_message(std::string_view bytes, std::string* error = nullptr);

// The events of a "system.multicall" of "event" calls, or of one "event"
// request; inner calls of other methods are skipped. Malformed event calls
// (not 4 params, non-string id/address/datapoint) are skipped too.
std::vector<Event> events_of(const Message& m);

// Hex helpers: to_hex gives upper-case pairs without separators; from_hex
// ignores white space and throws std::invalid_argument on anything not hex.
std::string to_hex(std::string_view bytes);
Bytes from_hex(std::string_view hex);

// Big-endian u32 helpers for fixtures.
void append_u32(Bytes& out, uint32_t v);

}  // namespace qovtest
