// qov sensor devices by the frames they can take: for each frame letter
// ('E', 'T', 'H', 'S') the devices by the code digits a frame of theirs
// carries, and beside them the HMS100 sensors that take a frame whatever
// its house code (MODE TTY_ALL, or LEARN waiting for a new battery). A line
// is offered to those devices only, in device-list order; each still makes
// its own full check of the line.
//
// The index is made from the device list when it is next used after a
// change: records mark it stale when they are made and when they go, and
// the family marks it when a parameter is written, a store entry is read
// or a sensor learns a new house code.
#pragma once

struct device;

// A device, a code or a mode changed: the next lookup makes the index anew.
void qov_index_stale();

// Calls take (device, context) for each device that may take the line, in
// list order. A device deleted, or no longer one of the line's, after an
// earlier call of the same walk is passed over.
void qov_for_line(const char* line, void (*take)(device* dev, void* context), void* context);
