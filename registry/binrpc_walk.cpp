// The message walker: visits every value of a received message, item by
// item, and hands each to a consumer through the global `adata`.
#include <algorithm>

#include "core/config.h"
#include "core/log.h"
#include "core/url_userinfo.h"
#include "registry/binrpc.h"
#include "registry/param_values.h"
#include "registry/binrpc_internal.h"
#include "registry/ccu_calls.h"

rpc_data adata;
rpc_level level[RPC_LEVELS];
int levelptr = 0;
uint32_t num = 0;
bool tag_unknown = false;

namespace {
// The deepest entry of the nesting stack a walk has used since it was last
// cleared (the decoder itself sets the first two): only these are cleared.
int levels_used = RPC_LEVELS - 1;
}  // namespace

void clear_rpc_levels() {
  for (int i = 0; i <= levels_used; i++) level[i] = rpc_level{};
  levels_used = 1;
  levelptr = 0;
  adata = rpc_data{};
}

void rpc_position_error(uint32_t tag) {
  write_syslog(3, "analyze_data(%04X) %d %d", tag, static_cast<int>(rpc_position()),
               static_cast<int>(blen));
  dump_buffer(broot, static_cast<int>(blen), btype);
}

namespace {

enum class item { tag, member_count, member_key };

// A finished value: the current level expects one item less; levels that are
// complete are left, and each counts as one item of its parent.
void reduce_level() {
  if (levelptr <= 0) return;
  level[levelptr].count--;
  while (levelptr > 0 && level[levelptr].count <= 0) {
    level[levelptr].kind = 0;
    levelptr--;
    level[levelptr].count--;
  }
}

// Opens a nesting level; false when the stack is full.
bool push_level(uint8_t kind, int64_t count, char letter) {
  if (levelptr + 1 >= RPC_LEVELS) return false;
  levelptr++;
  level[levelptr] = rpc_level{kind, count, letter};
  levels_used = std::max(levels_used, levelptr);
  return true;
}

// True when a string (u32 length and bytes) can be read here. Lengths above
// the corruption limit are left to getstring, which bounds itself.
bool string_fits() {
  if (!rpc_fits(4)) return false;
  const uint32_t n = rpc_load_u32(bptr);
  return n > RPC_STRING_LIMIT || rpc_fits(4 + n);
}

// The string after a secret's name (a member key or a string parameter)
// is shown as asterisks.
bool secret_follows = false;

void debug_data() {
  ddprintf("%*s", adata.depth * 2, "");
  const char letter = level[levelptr].letter ? level[levelptr].letter : '-';
  ddprintf("[%c](%d){%d} ", letter, adata.depth, static_cast<int>(level[levelptr].count));
  const char* s = adata.vs ? adata.vs->c_str() : "";
  const bool masked = secret_follows && adata.t == RPC_STRING;
  secret_follows = (adata.t == RPC_STRING || adata.t == RPC_MEMBER_KEY) && is_secret_parameter(s);
  if (masked) s = shown_value("PASS", s);
  switch (adata.t) {
    case RPC_ARRAY:
      if (adata.count)
        ddprintf(">%d array with %d elements\n", adata.depth, static_cast<int>(adata.count));
      else
        ddprintf(" [array]\n");
      break;
    case RPC_MEMBER_COUNT:
      ddprintf(">%d struct with %d elements\n", adata.depth, static_cast<int>(adata.count));
      break;
    case RPC_DOUBLE: ddprintf(" %.6f [float]\n", adata.vd); break;
    case RPC_BOOL: ddprintf(" %d [bool]\n", adata.vb); break;
    case RPC_STRING: ddprintf("\"%s\"\n", mask_url_userinfo(s).c_str()); break;
    case RPC_INTEGER: ddprintf(" %d [long]\n", adata.vl); break;
    case RPC_STRUCT: ddprintf(" [struct]\n"); break;
    case RPC_MEMBER_KEY: ddprintf("struct \"%s\"\n", s); break;
    default: ddprintf("\n"); break;
  }
}

void request_or_response_consumer() {
  if (btype == BINRPC_REQUEST || btype == BINRPC_REPLAY) {
    analyze_request();
  } else if (btype == BINRPC_RESPONSE && listdeviceactive) {
    collect_data();
  }
}

}  // namespace

bool analyze_data(uint32_t first_tag) {
  return analyze_data_to(first_tag, request_or_response_consumer);
}

bool analyze_data_to(uint32_t first_tag, void (*consumer)()) {
  const long loglevel = par_num(P_LOGLEVEL);
  uint32_t tag = first_tag;
  item next = item::tag;
  bool tag_read = true;  // the first tag was read by the caller

  for (;;) {
    if (next == item::tag && !tag_read) {
      if (!rpc_fits(4)) {
        rpc_position_error(tag);
        return false;
      }
      tag = static_cast<uint32_t>(getlong());
    }
    tag_read = false;
    const bool end_marker = next == item::tag && tag == RPC_END;
    if (!end_marker && !rpc_fits(1)) {
      rpc_position_error(tag);
      return false;
    }

    adata.t = next == item::member_count ? RPC_MEMBER_COUNT
              : next == item::member_key ? RPC_MEMBER_KEY
                                         : tag;
    adata.vs.reset();
    adata.depth = levelptr;
    adata.done = false;
    if (loglevel >= 3)
      ddprintf("analyze_data(%04X) at %d\n", adata.t, static_cast<int>(rpc_position()));

    bool counted = false;
    bool fits = true;
    bool nested = true;
    switch (adata.t) {
      case RPC_MEMBER_COUNT: {
        if (!(fits = rpc_fits(4))) break;
        const uint32_t n = static_cast<uint32_t>(getlong());
        num = n;
        adata.count = n;
        adata.letter = 's';
        level[levelptr].kind = 0;
        if (n == 0)
          counted = true;
        else
          nested = push_level(2, n, 's');
        break;
      }
      case RPC_MEMBER_KEY:
        if (!(fits = string_fits())) break;
        if (!(nested = push_level(0, 1, 's'))) break;
        adata.vs = getstring();
        break;
      case RPC_INTEGER:
        if ((fits = rpc_fits(4))) adata.vl = getlong();
        counted = true;
        break;
      case RPC_BOOL:
        if ((fits = rpc_fits(1))) adata.vb = getbool();
        counted = true;
        break;
      case RPC_STRING:
        if ((fits = string_fits())) adata.vs = getstring();
        counted = true;
        break;
      case RPC_DOUBLE:
        if ((fits = rpc_fits(8))) adata.vd = getdouble();
        counted = true;
        break;
      case RPC_ARRAY: {
        if (!(fits = rpc_fits(4))) break;
        const uint32_t n = static_cast<uint32_t>(getlong());
        num = n;
        adata.count = n;
        if (n == 0) {
          counted = true;
        } else {
          adata.letter = 'a';
          level[levelptr].kind = 0;
          nested = push_level(0, n, 'a');
        }
        break;
      }
      case RPC_STRUCT:
        level[levelptr].kind = 1;
        break;
      case RPC_END:
        adata.done = true;
        break;
      default:
        // The message is corrupt: nothing behind this word can be trusted,
        // and walking on word by word would cost a trace per word.
        write_syslog(3, "analyze_data(%04X) unknown tag at %d, message not read", adata.t,
                     static_cast<int>(rpc_position()) - 4);
        tag_unknown = true;
        return false;
    }
    if (!fits || !nested) {
      // A payload reaching past the body, or nesting deeper than the stack.
      rpc_position_error(adata.t);
      return false;
    }

    if (loglevel >= 5) debug_data();
    if (consumer) consumer();
    if (counted) reduce_level();

    if (adata.done) return true;
    adata.vs.reset();
    if (rpc_position() >= blen || levelptr == 0) return true;
    next = level[levelptr].kind == 1   ? item::member_count
           : level[levelptr].kind == 2 ? item::member_key
                                       : item::tag;
  }
}
