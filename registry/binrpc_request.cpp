// The request decoder: a received request becomes the request table, one
// call per entry (one for a plain request, one per inner call of
// "system.multicall"), each with its flattened parameter slots.
#include <algorithm>
#include <climits>
#include <utility>

#include "core/config.h"
#include "core/log.h"
#include "registry/binrpc.h"
#include "registry/binrpc_internal.h"

std::optional<std::vector<rpc_request>> requestroot;
uint32_t requestnum = 0;
uint32_t requestctr = 0;
uint32_t paramctr = 0;
bool inrequest = false;
int initmrequest = 0;
std::string mainrequest;

const rpc_value& rpc_request::param(size_t index) const {
  static const rpc_value none;
  return index < values.size() ? values[index] : none;
}

namespace {

constexpr const char* MULTICALL = "system.multicall";

int32_t clamp_count(int64_t n) {
  return static_cast<int32_t>(std::clamp<int64_t>(n, 0, INT32_MAX));
}

// The entry being filled; in a multicall a new entry is added while fewer
// than the announced number exist. None when there is no room.
rpc_request* current_entry(bool create) {
  if (!requestroot) return nullptr;
  if (requestctr < requestroot->size()) return &(*requestroot)[requestctr];
  if (!create || requestctr >= requestnum) return nullptr;
  requestroot->emplace_back();
  return &requestroot->back();
}

// The table's room, kept from message to message with its entries' room (the
// strings they held are freed); what a large multicall or a large struct
// made is given back.
constexpr size_t KEPT_ENTRIES = 8;
constexpr size_t KEPT_SLOTS = 64;
std::vector<rpc_request> spare_table;

void keep_table(std::vector<rpc_request>& table) {
  if (table.capacity() > KEPT_ENTRIES) return;
  for (rpc_request& entry : table) {
    if (entry.values.capacity() > KEPT_SLOTS)
      std::vector<rpc_value>().swap(entry.values);
    else
      entry.values.clear();
  }
  spare_table = std::move(table);
}

// Room for the slots of a call that has few parameters, as most have (the
// count is the peer's word: more are added as they arrive).
constexpr size_t RESERVED_SLOTS = 16;
void reserve_slots(rpc_request& entry) {
  entry.values.reserve(std::min(static_cast<size_t>(entry.count), RESERVED_SLOTS));
}

// The slot at paramctr, added when it is the next one.
rpc_value& slot_at(rpc_request& entry) {
  if (paramctr == entry.values.size()) return entry.values.emplace_back();
  if (paramctr > entry.values.size()) entry.values.resize(paramctr + 1);
  rpc_value& slot = entry.values[paramctr];
  slot = rpc_value{};
  return slot;
}

void complete_entry() {
  requestctr++;
  inrequest = false;
  if (initmrequest) initmrequest = 2;
}

void store_item(rpc_request& entry, long loglevel) {
  rpc_value& slot = slot_at(entry);
  slot.tag = adata.t;
  switch (adata.t) {
    case RPC_INTEGER: slot.vl = adata.vl; paramctr++; break;
    case RPC_BOOL: slot.vb = adata.vb; paramctr++; break;
    case RPC_STRING: slot.vs = std::move(adata.vs); paramctr++; break;
    case RPC_DOUBLE: slot.vd = adata.vd; paramctr++; break;
    case RPC_END: paramctr++; break;
    case RPC_MEMBER_COUNT:
      // The struct's members take two slots each beyond the parameter count.
      entry.count = clamp_count(int64_t(entry.count) + 2 * int64_t(adata.count));
      slot.tag = RPC_INTEGER;
      slot.vl = clamp_count(adata.count);
      paramctr++;
      break;
    case RPC_MEMBER_KEY:
      slot.tag = RPC_STRING;
      slot.vs = std::move(adata.vs);
      paramctr++;
      break;
    case RPC_ARRAY:
      if (loglevel >= 4) ddprintf("analyze() TAG(ARRAY) ???\n");
      paramctr++;
      break;
    case RPC_STRUCT:
      // The member count that follows takes this slot.
      if (loglevel >= 4) ddprintf("analyze() TAG(STRUCT) ???\n");
      break;
    default:
      if (loglevel >= 4) ddprintf("analyze() TAG(%04X) unknown\n", adata.t);
      paramctr++;
      break;
  }
  if (int64_t(paramctr) >= entry.count) complete_entry();
}

}  // namespace

void analyze_request() {
  const long loglevel = par_num(P_LOGLEVEL);
  if (loglevel >= 5) ddprintf("analyze_request()\n");

  switch (initmrequest) {
    case 1:  // the outer array of the multicall
      if (adata.t == RPC_ARRAY) {
        requestroot.emplace(std::move(spare_table));
        requestroot->clear();
        requestnum = adata.count;
        requestctr = 0;
        initmrequest = 2;
      }
      return;
    case 2:  // the first key of an inner call's struct
      if (adata.t == RPC_MEMBER_KEY) initmrequest = 3;
      return;
    case 3:  // the method name
      if (adata.t == RPC_STRING) {
        if (rpc_request* entry = current_entry(true)) {
          entry->method = std::move(adata.vs).value_or("");
          initmrequest = 4;
        }
      }
      return;
    case 4:  // the params array
      if (adata.t == RPC_ARRAY) {
        if (rpc_request* entry = current_entry(false)) {
          entry->count = clamp_count(adata.count);
          entry->values.clear();
          reserve_slots(*entry);
          paramctr = 0;
          if (entry->count == 0) {
            complete_entry();
          } else {
            inrequest = true;
            initmrequest = 5;
          }
        }
      }
      return;
    default:
      break;
  }

  if (initmrequest == 0 && !requestroot) {
    // Plain request: one entry for all top-level parameters. The consumer is
    // called before the item is counted, so the level still holds it; the
    // end marker of a call without parameters takes one slot.
    requestroot.emplace(std::move(spare_table));
    requestroot->resize(1);
    requestnum = 1;
    requestctr = 0;
    paramctr = 0;
    rpc_request& entry = requestroot->front();
    entry.method = mainrequest;
    entry.values.clear();
    const int d = std::clamp(adata.depth, 0, RPC_LEVELS - 1);
    entry.count = clamp_count(level[d].count + (adata.done ? 1 : 0));
    reserve_slots(entry);
    inrequest = true;
  }

  if (!inrequest) return;
  if (rpc_request* entry = current_entry(false)) store_item(*entry, loglevel);
}

bool cmp_mainrequest(const char* name) { return name && mainrequest == name; }

void free_rpc_requests() {
  if (requestroot) {
    keep_table(*requestroot);
    requestroot.reset();
  }
  requestnum = 0;
  requestctr = 0;
  paramctr = 0;
  inrequest = false;
  initmrequest = 0;
}

void clear_request() {
  if (requestroot) free_rpc_requests();
}

bool rpc_is_replay() { return btype == BINRPC_REPLAY; }

int decode_bin_message(uint8_t type, unsigned char* message, uint32_t length) {
  clear_rpc_levels();
  free_rpc_requests();
  mainrequest.clear();
  tag_unknown = false;
  if (type != BINRPC_REQUEST && type != BINRPC_RESPONSE && type != BINRPC_REPLAY) {
    set_rpc_source(nullptr, 0);
    return -1;
  }
  set_rpc_source(message ? message + RPC_HEADER_LEN : nullptr, length);
  btype = type;

  if (type == BINRPC_RESPONSE) {
    while (rpc_position() < blen) {
      level[0].count = 0;
      level[1] = rpc_level{0, 1, 0};
      levelptr = 1;
      if (!rpc_fits(4)) {
        rpc_position_error(0);
        break;
      }
      const uint32_t tag = static_cast<uint32_t>(getlong());
      if (!analyze_data(tag)) break;
    }
    return 0;
  }

  getstring_into(mainrequest);
  initmrequest = mainrequest == MULTICALL ? 1 : 0;
  level[0].count = 0;
  levelptr = 1;
  num = static_cast<uint32_t>(getlong());
  level[1].count = num;
  tag_unknown = false;
  if (par_num(P_LOGLEVEL) >= 2) ddprintf("process_bin_request(%s)\n", mainrequest.c_str());

  uint32_t tag = RPC_END;
  if (num > 0) {
    if (!rpc_fits(4)) {
      rpc_position_error(tag);
      return requestroot ? 1 : 0;
    }
    tag = static_cast<uint32_t>(getlong());
  }
  analyze_data(tag);
  // A corrupt message is answered like one without a usable call: not run.
  if (tag_unknown) free_rpc_requests();
  return requestroot ? 1 : 0;
}
