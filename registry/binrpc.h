// BIN-RPC codec: the wire format the daemon speaks with the controller.
//
// Frame: "Bin", a type byte, a u32 body length, the body (big-endian). A
// request body is the method name (u32 length + bytes), a u32 parameter count
// and the values; a response body is one value; a fault body is the struct
// {faultCode, faultString}. Every value is a u32 tag and its payload.
//
// Outgoing messages are built in the one growable buffer `rpc_buffer`
// (globals broot/bptr/bsize); a second set of writers (_put*) fills a buffer
// the caller sized. Received messages are walked value by value by
// `analyze_data`, which hands each item to a consumer; `analyze_request`
// is the consumer that turns a request into the request table.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Message types (byte 3 of the frame).
constexpr uint8_t BINRPC_REQUEST = 0x00;
constexpr uint8_t BINRPC_RESPONSE = 0x01;
constexpr uint8_t BINRPC_FAULT = 0xFF;
// An event multicall the daemon replays to itself. Only the daemon's own
// replay may hand this type in; a socket never may (the RPC server checks).
constexpr uint8_t BINRPC_REPLAY = 0x14;

// Value tags. 0x202 and 0x203 never travel: the walker uses them to hand a
// struct's member count and a member key to its consumer.
constexpr uint32_t RPC_END = 0;
constexpr uint32_t RPC_INTEGER = 1;
constexpr uint32_t RPC_BOOL = 2;
constexpr uint32_t RPC_STRING = 3;
constexpr uint32_t RPC_DOUBLE = 4;
constexpr uint32_t RPC_ARRAY = 0x100;
constexpr uint32_t RPC_STRUCT = 0x101;
constexpr uint32_t RPC_MEMBER_COUNT = 0x202;
constexpr uint32_t RPC_MEMBER_KEY = 0x203;

constexpr int RPC_HEADER_LEN = 8;
constexpr uint32_t RPC_INITIAL_SIZE = 1000;  // first capacity of rpc_buffer
constexpr uint32_t RPC_GROW_STEP = 1000;
constexpr uint32_t RPC_MIN_FREE = 500;       // grow when less than this is free
constexpr uint32_t RPC_STRING_LIMIT = 10000; // longer string lengths are corrupt
constexpr int RPC_LEVELS = 30;               // entries of the nesting stack
constexpr int RPC_DUMP_LIMIT = 1024;         // bytes shown by a hex dump

// ---- The growable buffer `rpc_buffer` -------------------------------------
// broot: start of the buffer; bptr: write or read position; bsize: capacity
// (0 while a received message is being read: nothing may be written then);
// blen: body length of the received message (the read bound); btype: type
// byte of the received message being processed.
extern unsigned char* broot;
extern unsigned char* bptr;
extern uint32_t bsize;
extern uint32_t blen;
extern uint8_t btype;
extern const unsigned char binheader[RPC_HEADER_LEN];

// Starts a new message: capacity 1000, the header template, type 0x01 for
// kind 0 (an answer to a request of type 0), else 0x00 (a request).
void init_rpc(int kind);
// Makes room for n more bytes.
void check_rpc_bufsize(uint32_t n);
// True when the buffer holds the 8 header bytes and nothing else.
bool is_empty_rpc();
// "DUMP: %d bytes - %d\n" and a hex dump of at most 1024 bytes.
void dump_buffer(const unsigned char* buffer, int length, int kind);
// Bytes written so far, header included (0 without a buffer).
uint32_t rpc_length();
// Writes the body length (bytes behind the header) into the header; returns
// the whole message length, 0 without a buffer.
uint32_t set_rpc_length();
// Frees the buffer; broot and bptr become none.
void free_rpc();
// The message built so far (header included), taken out of the buffer
// without a copy; the buffer is then empty as after free_rpc.
std::vector<unsigned char> take_rpc_message();
// Points the readers at a received body of `length` bytes (not owned). Any
// message under construction is dropped.
void set_rpc_source(unsigned char* body, uint32_t length);
// Offset of bptr from broot.
uint32_t rpc_position();

// ---- Writers on rpc_buffer (each appends at bptr; no buffer: nothing) -----
void putlongonly(uint32_t v);               // u32 without a tag
void putlong(int32_t v);                    // integer
void putbool(int v);                        // 1 for v >= 1, 2 for -1, else 0
void putdouble(double v);                   // double
void putstringonly(const char* text);       // u32 length and bytes, no tag
void putstringonly(const std::string& text);
void putstring(const char* text);           // string (none: length 0)
void putstring(const std::string& text);
void putstructnum(uint32_t n);              // struct tag and member count
void putarraynum(uint32_t n);               // array tag and element count
void putstructelementlong(const char* key, int32_t v);
void putstructelementdouble(const char* key, double v);
void putstructelementbool(const char* key, int v);
void putstructelementstring(const char* key, const char* text);
void putstructelementstring(const char* key, const std::string& text);
void putstructelementarray(const char* key, uint32_t n);
void putstructelementstruct(const char* key, uint32_t n);

// ---- Writers into a buffer of the caller's --------------------------------
// Same bytes as their namesakes at buffer + offset (booleans: 1 for any
// non-zero value); each returns the offset behind what it wrote.
uint32_t _putlongonly(unsigned char* buffer, uint32_t offset, uint32_t v);
uint32_t _putlong(unsigned char* buffer, uint32_t offset, int32_t v);
uint32_t _putbool(unsigned char* buffer, uint32_t offset, int v);
uint32_t _putdouble(unsigned char* buffer, uint32_t offset, double v);
uint32_t _putstringonly(unsigned char* buffer, uint32_t offset, const char* text);
uint32_t _putstring(unsigned char* buffer, uint32_t offset, const char* text);
uint32_t _putstructnum(unsigned char* buffer, uint32_t offset, uint32_t n);
uint32_t _putarraynum(unsigned char* buffer, uint32_t offset, uint32_t n);
uint32_t _putstructelementlong(unsigned char* buffer, uint32_t offset, const char* key, int32_t v);
uint32_t _putstructelementstring(unsigned char* buffer, uint32_t offset, const char* key,
                                 const char* text);

// The two halves of a double on the wire: m x 2^30 truncated, and e.
void split_rpc_double(double v, int32_t& mantissa, int32_t& exponent);

// ---- Readers at bptr, bounded by broot + blen ------------------------------
// A read that does not fit into the rest of the body gives 0 (or none) and
// leaves bptr at the body end.
int32_t getlong();
uint8_t getbool();
double getdouble();
// A copy of the string. A length above 10000 is taken as corruption (logged;
// a zero-terminated text of at most 100 characters is taken from the length
// field on, else the empty text); none when it cannot be read.
std::optional<std::string> getstring();
// The same string into `out` (which keeps its room); false, with `out`
// empty, when none can be read.
bool getstring_into(std::string& out);
// True when n more bytes lie inside the body (while a received body is read).
inline bool rpc_fits(uint32_t n) {
  if (broot == nullptr || bsize != 0 || bptr < broot || bptr > broot + blen) return false;
  return uint64_t(bptr - broot) + n <= blen;
}

// ---- Walker state -----------------------------------------------------------
// The current item: tag, its string (strings and member keys), integer,
// boolean, double, its nesting depth, the count of a container that starts
// here, the container letter ('a' array, 's' struct) and the end flag.
struct rpc_data {
  uint32_t t = 0;
  std::optional<std::string> vs;
  int32_t vl = 0;
  uint8_t vb = 0;
  double vd = 0.0;
  int depth = 0;
  uint32_t count = 0;
  char letter = 0;
  bool done = false;
};

// One entry of the nesting stack. kind: 0 the next item is a tagged value,
// 1 a struct's member count, 2 a member key; count: items still expected.
struct rpc_level {
  uint8_t kind = 0;
  int64_t count = 0;
  char letter = 0;
};

extern rpc_data adata;
extern rpc_level level[RPC_LEVELS];
extern int levelptr;
extern uint32_t num;       // the last container count read
extern bool tag_unknown;   // an unknown tag was met

// Clears every entry of the nesting stack and the current item.
void clear_rpc_levels();

// Walks the message in rpc_buffer from first_tag (already read) and calls
// the consumer chosen by btype for every item: analyze_request for a
// request (0x00, 0x14), collect_data for a response while a device-list
// answer is awaited. Set levelptr and level[0..1] before. Returns false when
// the walk stopped on a position error.
bool analyze_data(uint32_t first_tag);
// The same walk with an explicit consumer (none: items are only walked).
bool analyze_data_to(uint32_t first_tag, void (*consumer)());

// ---- The request table ------------------------------------------------------
// One stored parameter slot. A struct takes one integer slot with its member
// count n and 2n slots, key (string) and value alternating; an array start
// takes one slot with tag 0x100 and no data.
struct rpc_value {
  uint32_t tag = 0;
  std::optional<std::string> vs;
  int32_t vl = 0;
  uint8_t vb = 0;
  double vd = 0.0;
};

// One call. `count` is the number of slots it takes (grown by 2n for every
// struct of n members); `values` holds the slots that arrived, and param()
// answers an empty value for any slot beyond them.
struct rpc_request {
  std::string method;
  int32_t count = 0;
  std::vector<rpc_value> values;
  const rpc_value& param(size_t index) const;
};

// The table: none until the first call is seen; its entries are added as
// calls are found, up to `requestnum` (the number of calls announced).
extern std::optional<std::vector<rpc_request>> requestroot;
extern uint32_t requestnum;
extern uint32_t requestctr;   // entry being filled
extern uint32_t paramctr;     // next slot of that entry
extern bool inrequest;        // values are being stored
extern int initmrequest;      // multicall parse state 0..5
extern std::string mainrequest;  // method name of the whole message

// The walker's consumer for requests: builds the request table from adata.
void analyze_request();
// True when the message's method name equals name.
bool cmp_mainrequest(const char* name);
// Releases the request table (every string, name, value array, the table).
void free_rpc_requests();
void clear_request();

// Decodes one received message: the walker state is reset, the readers point
// at the body (message + 8, `length` bytes as received) and `btype` becomes
// the type. A response is walked (values go to collect_data while a
// device-list answer is awaited); a request (0x00 or 0x14) gives
// `mainrequest` and the request table. Returns 1 when a request table was
// built, 0 when not (a response, or a request with no usable call), -1 for
// any other type (a fault response included), which is not walked.
// The caller tells a replayed message by btype == BINRPC_REPLAY.
int decode_bin_message(uint8_t type, unsigned char* message, uint32_t length);
// True while the message being processed is a replayed event multicall.
bool rpc_is_replay();
