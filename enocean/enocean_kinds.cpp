// The kind table, the kind of a type and serial, and the ID byte order.
#include "enocean/enocean_kinds.h"

#include <iterator>

#include "enocean/enocean_family.h"

namespace {

// Holds the fixed data of each kind and maps devices to it. A type and serial lead through
// enocean_kind_of to a kind, and eno_kind_row_of turns that kind into its row, so table order and
// kind values have to agree. The channel arrays hang off the rows by pointer and count. enocean_of
// guards the downcast from the general device to the family's record.
constexpr int16_t EACH = ENO_EACH_CHANNEL;

// Type 33 describes by its key layout (enocean_describe.cpp).
constexpr eno_channel_row contact[] = {{1, "SHUTTER_CONTACT", 1}};
constexpr eno_channel_row tracker[] = {{1, "KEY", 1}, {2, "SENSOR", 1}, {3, "POWER", 1}};
constexpr eno_channel_row weather1[] = {{1, "WEATHER", 1}};
constexpr eno_channel_row occupancy[] = {{1, "MOTION_DETECTOR", 1}, {2, "WEATHER", 1}, {3, "POWER", 1}};
constexpr eno_channel_row light[] = {{1, "LUXMETER", 1}};
constexpr eno_channel_row station[] = {{1, "WEATHER", 1}, {2, "WEATHER", 1}};
constexpr eno_channel_row panel[] = {
    {1, "WEATHER", 1}, {2, "CLIMATECONTROL_REGULATOR", 1}, {3, "CLIMATECONTROL_REGULATOR", 1}};
constexpr eno_channel_row multi[] = {{1, "SHUTTER_CONTACT", 1}, {2, "WEATHER", 1}, {3, "ROTARY_HANDLE_SENSOR", 1}};
constexpr eno_channel_row dimkey[] = {{1, "DIMMER", 1}};
// A single EACH row stands for the whole channel range, so its length does not depend on the
// channel count in the kind row.
constexpr eno_channel_row meter[] = {{EACH, "POWERMETER", 1}};
constexpr eno_channel_row switches[] = {{EACH, "SWITCH", 2}};
constexpr eno_channel_row dimmers[] = {{EACH, "DIMMER", 2}};
constexpr eno_channel_row blinds[] = {{EACH, "BLIND", 2}};
constexpr eno_channel_row intesis[] = {{1, "WEATHER", 1},
                                       {2, "CLIMATECONTROL_REGULATOR", 2},
                                       {3, "SWITCH", 2},
                                       {4, "SENSOR", 2},
                                       {5, "SENSOR", 2}};
// The vent drive has direction 0, so it is described as neither sender nor receiver.
constexpr eno_channel_row valve[] = {
    {1, "WEATHER", 1}, {2, "CLIMATECONTROL_REGULATOR", 2}, {3, "CLIMATECONTROL_VENT_DRIVE", 0}};
constexpr eno_channel_row sender[] = {{EACH, "KEY", 2}};
constexpr eno_channel_row metering[] = {{1, "SWITCH", 2}, {2, "POWERMETER", 1}, {3, "SWITCH", 1}};
constexpr eno_channel_row handle[] = {{1, "ROTARY_HANDLE_SENSOR", 1}, {2, "SENSOR", 1}, {3, "MOTION_DETECTOR", 1},
                                      {4, "WEATHER", 1},              {5, "KEY", 1},    {6, "KEY", 1}};
constexpr eno_channel_row jalousie[] = {{EACH, "JALOUSIE", 2}};
constexpr eno_channel_row sensor1[] = {{1, "SENSOR", 1}};
constexpr eno_channel_row smartack[] = {{1, "SHUTTER_CONTACT", 1}, {2, "SENSOR", 1}};

// Expands to two initialisers, the array and its length, so row_count follows when a channel row
// is added or removed.
#define ROWS(a) a, static_cast<uint8_t>(std::size(a))

}  // namespace

// The position of a row is its enocean_kind value: one function indexes by kind, another casts the
// index back. A new row needs its enumerator at the same place, or the kinds after it get the
// wrong data.
const eno_kind_row eno_kinds[ENO_KINDS] = {
    {33, 0, "2.11", 0, nullptr, 0, false},
    {34, 0, "1.0", 1, ROWS(contact), false},
    {35, 0, "1.1", 3, ROWS(tracker), false},
    {35, 1, "1.0", 1, ROWS(weather1), false},
    {35, 2, "2.6", 1, ROWS(weather1), false},
    {35, 3, "1.5", 3, ROWS(occupancy), false},
    {35, 4, "2.6", 1, ROWS(light), false},
    {35, 5, "1.0", 2, ROWS(station), false},
    {35, 6, "1.5", 3, ROWS(panel), false},
    {35, 7, "2.1", 3, ROWS(multi), false},
    {35, 8, "1.11", 1, ROWS(dimkey), false},
    {35, 9, "1.11", ENO_METER_CHANNELS, ROWS(meter), true},
    {35, 10, "2.6", 1, ROWS(weather1), false},
    {36, 0, "1.12", 0, ROWS(switches), false},
    {36, 1, "1.12", 0, ROWS(dimmers), false},
    {36, 2, "1.12", 0, ROWS(blinds), false},
    {36, 3, "1.0", 5, ROWS(intesis), false},
    {36, 4, "1.0", 3, ROWS(valve), false},
    {36, 5, "2.3", ENO_SENDER_CHANNELS, ROWS(sender), true},
    {37, 0, "1.12", 3, ROWS(metering), false},
    {37, 1, "1.10", 6, ROWS(handle), false},
    {37, 2, "2.2", 0, ROWS(switches), false},
    {37, 3, "2.2", 0, ROWS(dimmers), false},
    {37, 4, "2.2", 0, ROWS(jalousie), false},
    {37, 5, "2.4", 1, ROWS(weather1), false},
    {37, 6, "2.4", 1, ROWS(sensor1), false},
    {37, 7, "2.6", 2, ROWS(smartack), false},
};

#undef ROWS

const eno_kind_row* eno_kind_row_of(enocean_kind kind) {
  return kind > ENO_NONE && kind < ENO_KINDS ? &eno_kinds[kind] : nullptr;
}

// The thousands of the serial are the sub-kind: type 36 with serial 4012 gives 4 and finds row
// {36, 4}. Types 33 and 34 ignore the serial.
enocean_kind enocean_kind_of(int type, int32_t serial) {
  if (type == 33) return ENO_33;
  if (type == 34) return ENO_34;
  // Division truncates toward zero, so serials -999 to -1 still count as sub-kind 0; those from
  // -1000 down are refused here.
  if (type < 35 || type > 37 || serial <= -1000) return ENO_NONE;
  const int32_t sub = serial / 1000;
  for (int k = 0; k < ENO_KINDS; k++)
    if (eno_kinds[k].type == type && eno_kinds[k].sub == sub) return static_cast<enocean_kind>(k);
  return ENO_NONE;
}

enocean_device* enocean_of(device* dev) {
  // The type range alone does not prove the record's layout. The static_cast relies on the slot
  // holding this family's function as well, so the slot must be set before this is called.
  if (!dev || dev->type < ENOCEAN_FIRST_TYPE || dev->type > ENOCEAN_LAST_TYPE ||
      dev->_sync_paramsets != _sync_enocean_paramsets)
    return nullptr;
  return static_cast<enocean_device*>(dev);
}

// Constness is dropped just to share the check and returns with the result type.
const enocean_device* enocean_of(const device* dev) { return enocean_of(const_cast<device*>(dev)); }
