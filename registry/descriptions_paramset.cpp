// Paramset structs: the description of every parameter of one paramset of a
// channel, or its current values.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/config.h"
#include "core/log.h"
#include "registry/binrpc.h"
#include "registry/descriptions.h"
#include "registry/device.h"
#include "registry/param_values.h"

namespace {

const char* text(const char* s) { return s ? s : ""; }
// Reads the leading number and ignores the rest: "12abc" gives 12, "2.9" gives 2, and a text
// without a number, like a null one, gives 0.
int32_t int_of(const char* s) { return s ? static_cast<int32_t>(std::strtol(s, nullptr, 10)) : 0; }
double double_of(const char* s) { return s ? std::strtod(s, nullptr) : 0.0; }

// The elements of an ENUM's value list, at most VALUE_LIST_LIMIT of them.
void put_value_list(const char* list) {
  // A leading '|' or ',' names the separator and is not part of the first element. "|A,B|C"
  // therefore holds the two elements "A,B" and "C", while ",A,B" and "A,B" mean the same.
  std::string items = text(list);
  char separator = ',';
  if (!items.empty() && items[0] == '|') {
    separator = '|';
    items.erase(0, 1);
  } else if (!items.empty() && items[0] == ',') {
    items.erase(0, 1);
  }
  putstringonly("VALUE_LIST");
  putarraynum(0);
  const uint32_t count_at = rpc_count_offset();
  uint32_t n = 0;
  // The position moves one past each separator and, after the last element, one past the end,
  // which stops the loop. The limit counts only elements that were written, as empty ones are
  // skipped: "A,,B" gives two.
  for (size_t pos = 0; pos <= items.size() && n < VALUE_LIST_LIMIT;) {
    size_t end = items.find(separator, pos);
    if (end == std::string::npos) end = items.size();
    if (end > pos) {
      putstring(items.substr(pos, end - pos));
      n++;
    }
    pos = end + 1;
  }
  patch_rpc_count(count_at, n);
}

// The text of a limit or default for put_device_paramset.
std::string limit_text(uint32_t type, const param_cell& c, bool* absent) {
  *absent = false;
  // Only a string limit can be absent; the numeric kinds have a value in the cell at all times, 0
  // if none was declared.
  if (type == DP_STRING) {
    *absent = c.s == nullptr;
    return text(c.s);
  }
  // Large enough for the longest float in "%f" notation: a sign, 39 digits, the point and six
  // decimals.
  char buf[64];
  if (type == DP_FLOAT)
    std::snprintf(buf, sizeof buf, "%f", static_cast<double>(c.f));
  else
    std::snprintf(buf, sizeof buf, "%d", c.i);
  return buf;
}

void describe_record(device* dev, param_rec* p, uint8_t set_kind, int16_t tab_order) {
  // The hook may declare the parameter anew (a value list that it fills in
  // now): what is described is read after it, from a copy, since hooks may
  // declare parameters of their own.
  if (param_handler_fn before = param_handler(p)) before(dev, p->channel, set_kind, param_name(p), 0);
  // The type is read after the hook too, for it decides which member of the limit cells is valid.
  const param_spec d = param_definition(p);
  const uint32_t type = param_type(p);
  bool no_min = false, no_max = false, no_default = false;
  const std::string min = limit_text(type, d.min, &no_min);
  const std::string max = limit_text(type, d.max, &no_max);
  const std::string dflt = limit_text(type, d.dflt, &no_default);
  // The texts are passed as pointers into the three strings above, which live until the end of
  // this method. The position among the described parameters serves as TAB_ORDER.
  put_device_paramset(tab_order, d.name, type, d.control, static_cast<int8_t>(param_operations(p)),
                      param_flags(p), no_min ? nullptr : min.c_str(),
                      no_max ? nullptr : max.c_str(), no_default ? nullptr : dflt.c_str(), d.unit,
                      d.value_list);
  // Describing the RGBW parameter marks it as fetched. The other bits are kept: 0x05 (unfetched,
  // writes in range) becomes 0x06.
  if ((dev->meta_flags & DEV_RGBW_UNFETCHED) && d.name && std::strcmp(d.name, "RGBW") == 0 &&
      d.control && std::strcmp(d.control, "RGBW_COLOR.RGBW") == 0)
    dev->meta_flags = static_cast<uint8_t>((dev->meta_flags & ~DEV_RGBW_UNFETCHED) | DEV_RGBW_FETCHED);
  // The hook is looked up again because the first call may have declared the record anew. The last
  // argument tells the calls apart: 0 before the description, 1 after it.
  if (param_handler_fn after = param_handler(p)) after(dev, p->channel, set_kind, param_name(p), 1);
}

// One member of a values struct, typed by the record.
void put_value(const char* key, uint32_t type, const char* value) {
  // The record's type decides the wire type, whatever the text looks like: "2" is sent as true for
  // a BOOL. ENUM has no case of its own and goes out as an integer.
  switch (type) {
    case DP_FLOAT:
      putstructelementdouble(key, double_of(value));
      break;
    case DP_BOOL:
    case DP_ACTION:
      putstructelementbool(key, int_of(value) != 0 ? 1 : 0);
      break;
    case DP_STRING:
      putstructelementstring(key, text(value));
      break;
    default:
      putstructelementlong(key, int_of(value));
      break;
  }
}

// The value of a record whose getValue the family answers by itself: no
// value can be fetched here, so the declared default stands in for it.
void put_default_value(const param_rec* p) {
  const uint32_t type = param_type(p);
  const char* name = param_name(p);
  const param_cell dflt = param_dflt(p);
  if (type == DP_FLOAT)
    putstructelementdouble(name, static_cast<double>(dflt.f));
  else if (type == DP_STRING)
    putstructelementstring(name, text(dflt.s));
  else if (type == DP_BOOL || type == DP_ACTION)
    putstructelementbool(name, dflt.i != 0 ? 1 : 0);
  else
    putstructelementlong(name, dflt.i);
}

void value_record(device* dev, const param_rec* p) {
  // Such a parameter is answered from its definition, and get_parameter is not called for it.
  if (param_fget(p)) {
    put_default_value(p);
    return;
  }
  const char* name = param_name(p);
  const std::optional<std::string> v = get_parameter(dev, static_cast<int16_t>(p->channel), name, "getParamset");
  // A value that cannot be had is written as an empty text, so the member stays in the struct as
  // 0, 0.0, false or "", depending on its type.
  put_value(name, param_type(p), v ? v->c_str() : "");
}

}  // namespace

// Writes a key followed by a struct, which makes it one member of a struct that the caller has
// opened and must count.
void put_device_paramset(int16_t tab_order, const char* name, uint32_t type, const char* control,
                         int8_t operations, uint8_t flags, const char* min, const char* max,
                         const char* dflt, const char* unit, const char* value_list) {
  const bool has_control = control && *control;
  putstringonly(text(name));
  // Nine members are fixed: ID, UNIT, TAB_ORDER, OPERATIONS, FLAGS, TYPE, MIN, MAX and DEFAULT. An
  // ENUM with a control text has 9 + 1 + 1 = 11. Each condition here has its counterpart among the
  // writes below and must change with it.
  putstructnum(9 + (has_control ? 1 : 0) + (type == DP_ENUM ? 1 : 0));
  putstructelementstring("ID", text(name));
  putstructelementstring("UNIT", text(unit));
  putstructelementlong("TAB_ORDER", tab_order);
  putstructelementlong("OPERATIONS", operations);
  putstructelementlong("FLAGS", flags);
  if (has_control) putstructelementstring("CONTROL", control);
  putstructelementstring("TYPE", dptype_name(type));
  switch (type) {
    case DP_FLOAT:
      putstructelementdouble("MIN", double_of(min));
      putstructelementdouble("MAX", double_of(max));
      putstructelementdouble("DEFAULT", double_of(dflt));
      break;
    // The limits of a BOOL are false and true whatever was declared; only the default is taken
    // from the caller. An ACTION ignores that as well.
    case DP_BOOL:
      putstructelementbool("MIN", 0);
      putstructelementbool("MAX", 1);
      putstructelementbool("DEFAULT", int_of(dflt) != 0 ? 1 : 0);
      break;
    case DP_STRING:
      putstructelementstring("MIN", text(min));
      putstructelementstring("MAX", text(max));
      putstructelementstring("DEFAULT", text(dflt));
      break;
    case DP_ACTION:
      putstructelementbool("MIN", 0);
      putstructelementbool("MAX", 1);
      putstructelementbool("DEFAULT", 0);
      break;
    default:  // INTEGER, ENUM, and the undeclared codes as integers
      putstructelementlong("MIN", int_of(min));
      putstructelementlong("MAX", int_of(max));
      putstructelementlong("DEFAULT", int_of(dflt));
      break;
  }
  if (type == DP_ENUM) put_value_list(value_list);
}

void write_device_paramset(device* dev, int16_t channel, uint8_t set_kind, int describe) {
  // Opened before the device is checked, so a null device still yields a valid struct with no
  // members.
  putstructnum(0);
  const uint32_t count_at = rpc_count_offset();
  if (!dev) return;
  if (par_num(P_LOGLEVEL) >= 2)
    ddprintf("QOV%02d%05d:%d write_device_paramset(mv:%d,what:%d)\n", dev->type, dev->serial,
             channel, set_kind, describe);
  uint32_t members = 0;
  bool install_test = false;
  // The next record is read only after the current one is done, so records that a hook appends
  // further along the list are reached in the same pass.
  for (param_rec* p = dev->params; p; p = p->next) {
    // Channels are compared as unsigned 16-bit numbers: -1, the device itself, matches records
    // stored under 65535.
    if (p->channel != static_cast<uint16_t>(channel) || param_set_kind(p) != set_kind) continue;
    // Noted before the readability test below, so that a declared INSTALL_TEST that cannot be read
    // still keeps the substitute from being added.
    if (param_name(p) && std::strcmp(param_name(p), "INSTALL_TEST") == 0) install_test = true;
    if (describe) {
      describe_record(dev, p, set_kind, static_cast<int16_t>(members));
    } else {
      if (!(param_operations(p) & OP_READ)) continue;
      value_record(dev, p);
    }
    members++;
  }
  // Channels from 1 on get an INSTALL_TEST among their VALUES if the family declared none. It
  // exists only in the message: no record is created, its value is always false, and in a
  // description it takes the next free TAB_ORDER. A device without any parameters does not get it.
  if (set_kind == PS_VALUES && channel >= 1 && dev->params && !install_test) {
    if (describe)
      put_device_paramset(static_cast<int16_t>(members), "INSTALL_TEST", DP_ACTION, "", OP_WRITE, 3,
                          nullptr, nullptr, nullptr, "", "");
    else
      putstructelementbool("INSTALL_TEST", 0);
    members++;
  }
  // Records of other channels or sets and unreadable values were skipped, so only now is the
  // number of members known.
  patch_rpc_count(count_at, members);
}
