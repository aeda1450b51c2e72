// The declaration engine: rows of a family's table to parameter records.
#include "registry/param_decl.h"

namespace {

bool request_covers(uint16_t request, const param_decl& row) {
  if (row.first == PD_EACH) return false;
  // Tested first, so this request takes in the device-level rows too; a real channel 99 cannot be
  // asked for alone.
  if (request == PD_ALL_CHANNELS) return true;
  if (row.first == PD_DEVICE_LEVEL) return request == PD_DEVICE_LEVEL;
  return request >= row.first && request <= row.last;
}

}  // namespace

bool param_decl_present(const param_decl& row, uint32_t state) {
  // The zero test is needed because a mask of 0 matches no state. With when = 6, state 2 is
  // enough: one shared bit will do.
  if (row.when && !(state & row.when)) return false;
  return !(state & row.unless);
}

param_rec* param_decl_put(device* dev, uint16_t channel, const param_decl& row, const param_decl_ctx& ctx) {
  if (!param_decl_present(row, ctx.state)) return nullptr;
  // Reached only when the condition holds. In a table, a removal row also wipes what earlier rows
  // put on that channel and kind, so it belongs ahead of them.
  if (!row.name) {
    del_device_paramset(dev, channel, row.set, nullptr);
    return nullptr;
  }
  // The || binds tighter than the ?:, so flags_else is taken only when flags_when is set and
  // shares no bit with the state.
  const uint8_t flags = !row.flags_when || (ctx.state & row.flags_when) ? row.flags : row.flags_else;
  const char* unit = row.unit_sel && ctx.unit ? ctx.unit(dev, row.unit_sel) : row.unit;
  return set_device_paramset(dev, channel, row.set, row.name, row.type, row.control, row.ops, flags, row.min,
                             row.max, row.dflt, unit, row.values);
}

void param_decl_put_all(device* dev, uint16_t channel, std::span<const param_decl> rows,
                        const param_decl_ctx& ctx) {
  for (const param_decl& row : rows) param_decl_put(dev, channel, row, ctx);
}

void param_declare(device* dev, std::span<const param_decl> rows, uint16_t request, int part,
                   const param_decl_ctx& ctx) {
  for (const param_decl& row : rows) {
    if (!param_part_covers(part, row.set) || !request_covers(request, row)) continue;
    if (row.first == PD_DEVICE_LEVEL) {
      param_decl_put(dev, PD_DEVICE_LEVEL, row, ctx);
      continue;
    }
    // The counter is wider than the channels: 16 bits would wrap at last = 65535 and loop forever.
    // Row 1 to 4 with request 3 declares on 3 only.
    for (uint32_t n = row.first; n <= row.last; n++)
      if (request == PD_ALL_CHANNELS || request == n) param_decl_put(dev, static_cast<uint16_t>(n), row, ctx);
  }
}
