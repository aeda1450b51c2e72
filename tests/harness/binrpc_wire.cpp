/*
 * Turns trees of Value into binary RPC messages and back, so that tests can build requests and
 * check what was received. A message is an eight-byte header, made of "Bin", a type byte and the
 * body length, followed by the body. The encoders build the body first, because the header needs
 * its size. decode_message() checks the header through frame_size() and then lets a Reader walk
 * the body, which stops at the first error. events_of() takes the events out of a decoded message,
 * whether it holds one call or a multicall.
 */
#include "tests/harness/binrpc_wire.h"

#include <cmath>
#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace qovtest {

// Searches in order, so the first of two equal keys wins. The pointer refers into this Value and
// is valid only as long as members is not changed. A Value without members gives null, which lets
// callers skip a separate check of the tag.
const Value* Value::member(std::string_view key) const {
  for (const auto& [k, v] : members)
    if (k == key) return &v;
  return nullptr;
}

Value v_int(int32_t v) {
  Value x;
  x.tag = Tag::Integer;
  x.i = v;
  return x;
}
Value v_bool(bool v) { return v_bool_byte(v ? 1 : 0); }
// Keeps the byte as it is, so that a boolean other than 0 or 1 can be sent, and is still visible
// after decoding.
Value v_bool_byte(uint8_t raw) {
  Value x;
  x.tag = Tag::Boolean;
  x.b = raw;
  return x;
}
Value v_str(std::string v) {
  Value x;
  x.tag = Tag::String;
  x.s = std::move(v);
  return x;
}
Value v_double(double v) {
  Value x;
  x.tag = Tag::Double;
  x.d = v;
  return x;
}
Value v_array(std::vector<Value> items) {
  Value x;
  x.tag = Tag::Array;
  x.items = std::move(items);
  return x;
}
// Members keep the order given and equal keys are not merged, so the encoded bytes follow the
// caller's list exactly.
Value v_struct(std::vector<std::pair<std::string, Value>> members) {
  Value x;
  x.tag = Tag::Struct;
  x.members = std::move(members);
  return x;
}

static void quote(std::ostream& os, const std::string& s) {
  os << '"';
  // Read as unsigned, a byte such as B3 compares above 0x7E and prints as \xB3; as a signed char
  // it would be negative and print with leading F digits.
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      os << '\\' << c;
    } else if (c < 0x20 || c > 0x7E) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      os << hex;
    } else {
      os << c;
    }
  }
  os << '"';
}

// Prints a value so that different types stay apart in test output: the integer 5 is 5, the double
// is 5d and the string is "5". A boolean byte of 2 appears as bool(2).
std::ostream& operator<<(std::ostream& os, const Value& v) {
  switch (v.tag) {
    case Tag::Integer: return os << v.i;
    case Tag::Boolean: return os << (v.b == 0 ? "false" : v.b == 1 ? "true" : "bool(" + std::to_string(v.b) + ")");
    case Tag::String: quote(os, v.s); return os;
    case Tag::Double: {
      char buf[40];
      std::snprintf(buf, sizeof buf, "%.9g", v.d);
      return os << buf << 'd';
    }
    case Tag::Array: {
      os << '[';
      for (size_t n = 0; n < v.items.size(); n++) os << (n ? "," : "") << v.items[n];
      return os << ']';
    }
    case Tag::Struct: {
      os << '{';
      for (size_t n = 0; n < v.members.size(); n++) {
        if (n) os << ',';
        quote(os, v.members[n].first);
        os << ':' << v.members[n].second;
      }
      return os << '}';
    }
  }
  // Reached only with a tag outside the listed ones.
  return os << "?";
}

std::string describe(const Value& v) {
  std::ostringstream os;
  os << v;
  return os.str();
}

std::ostream& operator<<(std::ostream& os, const Event& e) {
  return os << "(" << e.interface_id << ", " << e.address << ", " << e.datapoint << ", " << e.value << ")";
}

// Gives 0 when the message is no fault, or when the code is absent or not an integer. A fault may
// also carry the code 0, so test is_fault() to tell these apart.
int32_t Message::fault_code() const {
  const Value* c = is_fault() ? result.member("faultCode") : nullptr;
  return c && c->tag == Tag::Integer ? c->i : 0;
}

std::string Message::fault_string() const {
  const Value* s = is_fault() ? result.member("faultString") : nullptr;
  return s && s->tag == Tag::String ? s->s : std::string();
}

// ---- encoding ----

void append_u32(Bytes& out, uint32_t v) {
  // Highest byte first, whatever the host's byte order: 0x101 becomes 00 00 01 01.
  out.push_back(static_cast<char>(v >> 24));
  out.push_back(static_cast<char>(v >> 16));
  out.push_back(static_cast<char>(v >> 8));
  out.push_back(static_cast<char>(v));
}

// The length goes first and no terminator follows, so text may contain zero bytes.
static void append_text(Bytes& out, std::string_view s) {
  append_u32(out, static_cast<uint32_t>(s.size()));
  out.append(s);
}

// Splits v into a mantissa scaled by 2^30 and a power of two. For 5.0, frexp gives 0.625 and 3, so
// the fields are 671088640 and 3. The mantissa is below 1 in size, so the product fits an int32_t;
// bits beyond the thirtieth are lost, and a value like 0.1 does not come back exactly.
std::pair<int32_t, int32_t> double_fields(double v) {
  int e = 0;
  double m = std::frexp(v, &e);
  // Infinity and NaN have no form in these two fields and are sent like zero.
  if (v == 0 || !std::isfinite(v)) return {0, 0};
  return {static_cast<int32_t>(m * 1073741824.0), e};  // truncates toward zero
}

// Writes the tag, then the content, calling itself for nested values. The numbers of the Tag enum
// go out unchanged, so they have to agree with the cases in Reader::value().
void append_value(Bytes& out, const Value& v) {
  append_u32(out, static_cast<uint32_t>(v.tag));
  switch (v.tag) {
    case Tag::Integer: append_u32(out, static_cast<uint32_t>(v.i)); break;
    case Tag::Boolean: out.push_back(static_cast<char>(v.b)); break;
    case Tag::String: append_text(out, v.s); break;
    case Tag::Double: {
      auto [m, e] = double_fields(v.d);
      append_u32(out, static_cast<uint32_t>(m));
      append_u32(out, static_cast<uint32_t>(e));
      break;
    }
    case Tag::Array:
      append_u32(out, static_cast<uint32_t>(v.items.size()));
      for (const auto& item : v.items) append_value(out, item);
      break;
    case Tag::Struct:
      append_u32(out, static_cast<uint32_t>(v.members.size()));
      for (const auto& [key, val] : v.members) {
        // A key is bare text without a tag; only the member's value has one.
        append_text(out, key);
        append_value(out, val);
      }
      break;
  }
}

static Bytes frame(uint8_t type, const Bytes& body) {
  Bytes out("Bin");
  out.push_back(static_cast<char>(type));
  // The length counts the body alone, not the eight header bytes.
  append_u32(out, static_cast<uint32_t>(body.size()));
  return out + body;
}

// The type is a parameter because a replay has the same body layout as a request.
Bytes encode_request(std::string_view method, const std::vector<Value>& params, uint8_t type) {
  Bytes body;
  append_text(body, method);
  append_u32(body, static_cast<uint32_t>(params.size()));
  for (const auto& p : params) append_value(body, p);
  return frame(type, body);
}

Bytes encode_response(const Value& result) {
  Bytes body;
  append_value(body, result);
  return frame(MSG_RESPONSE, body);
}

Bytes encode_fault(int32_t code, std::string_view text) {
  Bytes body;
  append_value(body, v_struct({{"faultCode", v_int(code)}, {"faultString", v_str(std::string(text))}}));
  return frame(MSG_FAULT, body);
}

// The whole list travels as a single array parameter, with one struct per call; events_of()
// expects exactly this shape.
Bytes encode_multicall(const std::vector<std::pair<std::string, std::vector<Value>>>& calls) {
  std::vector<Value> list;
  for (const auto& [method, params] : calls)
    list.push_back(v_struct({{"methodName", v_str(method)}, {"params", v_array(params)}}));
  return encode_request("system.multicall", {v_array(std::move(list))});
}

Bytes encode_event_multicall(const std::vector<Event>& events) {
  std::vector<std::pair<std::string, std::vector<Value>>> calls;
  for (const auto& e : events)
    calls.push_back({"event", {v_str(e.interface_id), v_str(e.address), v_str(e.datapoint), e.value}});
  return encode_multicall(calls);
}

// ---- decoding ----

namespace {

// Limits the recursion of Reader::value(). The outermost value has depth 1, so 64 levels are read
// and the 65th is refused.
constexpr int max_depth = 64;

// Reads forward through in, which it does not own, so the bytes must outlive it. pos never passes
// in.size(); the subtractions in the length checks rely on that, as they would wrap otherwise.
struct Reader {
  std::string_view in;
  size_t pos = 0;
  std::string error;

  bool fail(const std::string& why) {
    // Keeps the first error, the one nearest the cause. It returns false so that a caller can
    // report and leave in one statement.
    if (error.empty()) error = why + " at offset " + std::to_string(pos);
    return false;
  }
  bool u32(uint32_t& v) {
    if (in.size() - pos < 4) return fail("truncated u32");
    v = 0;
    for (int n = 0; n < 4; n++) v = (v << 8) | static_cast<unsigned char>(in[pos + n]);
    pos += 4;
    return true;
  }
  bool text(std::string& s) {
    uint32_t len = 0;
    if (!u32(len)) return false;
    // Compares with the bytes left instead of adding len to pos, so a huge length cannot overflow
    // the sum.
    if (in.size() - pos < len) return fail("string length " + std::to_string(len) + " beyond end");
    s.assign(in.substr(pos, len));
    pos += len;
    return true;
  }
  // A container count can never exceed the bytes left (each item takes >= 1 byte).
  bool count(uint32_t& n) {
    if (!u32(n)) return false;
    // Has to come before the containers are sized: a count of 0xFFFFFFFF in a short message would
    // otherwise ask for billions of items.
    if (n > in.size() - pos) return fail("count " + std::to_string(n) + " beyond end");
    return true;
  }
  // Reads one tagged value and replaces v with it. After a false return v may be partly filled,
  // and pos is no longer of use except in the error text.
  bool value(Value& v, int depth) {
    if (depth > max_depth) return fail("nesting too deep");
    uint32_t tag = 0;
    size_t at = pos;
    if (!u32(tag)) return false;
    switch (tag) {
      case 1: {
        uint32_t x = 0;
        if (!u32(x)) return false;
        v = v_int(static_cast<int32_t>(x));
        return true;
      }
      case 2:
        if (pos >= in.size()) return fail("truncated boolean");
        v = v_bool_byte(static_cast<uint8_t>(in[pos++]));
        return true;
      case 3: {
        std::string s;
        if (!text(s)) return false;
        v = v_str(std::move(s));
        return true;
      }
      case 4: {
        uint32_t m = 0, e = 0;
        if (!u32(m) || !u32(e)) return false;
        // Reverses double_fields(): 671088640 and 3 give 671088640 * 2^(3 - 30) = 5.0. Both fields
        // are made signed first, since a value below 0.5 has a negative exponent.
        v = v_double(std::ldexp(static_cast<double>(static_cast<int32_t>(m)), static_cast<int32_t>(e) - 30));
        return true;
      }
      case 0x100: {
        uint32_t n = 0;
        if (!count(n)) return false;
        // Sets the tag and empties v before resizing; the items are then read in place.
        v = v_array({});
        v.items.resize(n);
        for (auto& item : v.items)
          if (!value(item, depth + 1)) return false;
        return true;
      }
      case 0x101: {
        uint32_t n = 0;
        if (!count(n)) return false;
        v = v_struct({});
        // Member by member: a pair holding a Value cannot be made by
        // resize() with every compiler.
        for (uint32_t i = 0; i < n; i++) {
          std::string key;
          Value val;
          if (!text(key) || !value(val, depth + 1)) return false;
          v.members.emplace_back(std::move(key), std::move(val));
        }
        return true;
      }
      default:
        // Steps back to the tag, so that the offset in the message points at it and not behind it.
        pos = at;
        char hex[16];
        std::snprintf(hex, sizeof hex, "%04X", tag);
        return fail(std::string("unknown tag ") + hex);
    }
  }
};

}  // namespace

// Needs only the header, so it can tell how long a frame will be before the rest has arrived: a
// length field of 16 gives 24. Fewer than eight bytes and a wrong start both give no value. The
// sum is made in size_t, so with 64 bits a length near the top of uint32_t does not wrap.
std::optional<size_t> frame_size(std::string_view bytes) {
  if (bytes.size() < 8 || bytes.substr(0, 3) != "Bin") return std::nullopt;
  uint32_t len = 0;
  for (int n = 4; n < 8; n++) len = (len << 8) | static_cast<unsigned char>(bytes[n]);
  return size_t{8} + len;
}

// Accepts exactly one whole message: a missing byte, or an extra one after the frame or inside the
// body, is an error. The error pointer may be null, and it is written only on failure.
std::optional<Message> decode_message(std::string_view bytes, std::string* error) {
  auto bad = [&](const std::string& why) -> std::optional<Message> {
    if (error) *error = why;
    return std::nullopt;
  };
  auto size = frame_size(bytes);
  if (!size) return bad(bytes.size() < 8 ? "short header" : "no \"Bin\" header");
  if (*size != bytes.size())
    return bad("body length " + std::to_string(*size - 8) + " but " + std::to_string(bytes.size() - 8) +
               " bytes follow the header");
  Message m;
  m.type = static_cast<uint8_t>(bytes[3]);
  // The Reader sees the body alone, so the offsets in its errors count from the ninth byte of the
  // message.
  Reader r{bytes.substr(8), 0, {}};
  if (m.type == MSG_REQUEST || m.type == MSG_REPLAY) {
    uint32_t n = 0;
    if (!r.text(m.method) || !r.count(n)) return bad(r.error);
    m.params.resize(n);
    for (auto& p : m.params)
      if (!r.value(p, 1)) return bad(r.error);
  } else if (m.type == MSG_RESPONSE || m.type == MSG_FAULT) {
    if (!r.value(m.result, 1)) return bad(r.error);
  } else {
    return bad("unknown message type " + std::to_string(m.type));
  }
  // A body can have the right length and still hold more than its values use; this catches the
  // rest.
  if (r.pos != r.in.size()) return bad(std::to_string(r.in.size() - r.pos) + " bytes after the last value");
  return m;
}

// An event has exactly four parameters, the first three of them strings. The fourth may have any
// type and is copied as it is.
static std::optional<Event> event_of(const std::vector<Value>& p) {
  if (p.size() != 4) return std::nullopt;
  for (int n = 0; n < 3; n++)
    if (p[n].tag != Tag::String) return std::nullopt;
  return Event{p[0].s, p[1].s, p[2].s, p[3]};
}

// Events come out in the order of the calls. Responses, faults and other methods give an empty
// list, and a call that is not a well-formed event is passed over without an error.
std::vector<Event> events_of(const Message& m) {
  std::vector<Event> out;
  if (m.type != MSG_REQUEST && m.type != MSG_REPLAY) return out;
  if (m.method == "event") {
    if (auto e = event_of(m.params)) out.push_back(*e);
  } else if (m.method == "system.multicall" && m.params.size() == 1 && m.params[0].tag == Tag::Array) {
    for (const auto& call : m.params[0].items) {
      const Value* name = call.member("methodName");
      const Value* params = call.member("params");
      // member() gives null for an item that is not a struct, so the null checks also cover that
      // case; they must come before the tags are read.
      if (!name || name->tag != Tag::String || name->s != "event" || !params || params->tag != Tag::Array) continue;
      if (auto e = event_of(params->items)) out.push_back(*e);
    }
  }
  return out;
}

std::string to_hex(std::string_view bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  // The byte has to be unsigned, because c >> 4 of a negative char would index before the table.
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

static int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Blanks may stand anywhere, even between the two digits of a byte, so telegrams can be written in
// groups. high holds the first digit of a pair, or -1 when none is waiting.
Bytes from_hex(std::string_view hex) {
  Bytes out;
  int high = -1;
  for (char c : hex) {
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r') continue;
    int d = hex_digit(c);
    if (d < 0) throw std::invalid_argument(std::string("not a hex digit: '") + c + "'");
    if (high < 0) {
      high = d;
    } else {
      out.push_back(static_cast<char>(high << 4 | d));
      high = -1;
    }
  }
  // A digit still waiting here has no partner; throwing shows the typing error instead of dropping
  // half a byte.
  if (high >= 0) throw std::invalid_argument("odd number of hex digits");
  return out;
}

}  // namespace qovtest
