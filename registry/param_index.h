// The storage and index of one device's parameter records (registry
// internal): records in blocks that never move, a hash by (channel, name)
// for the declarations and lookups, a hash by name for the first record of
// each name (lookups on any channel), and the LEVEL filter's memory.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "registry/id_hash.h"
#include "registry/param_rec.h"

struct device;

constexpr uint16_t NO_PARAM_SLOT = 0xFFFF;
constexpr uint32_t PARAM_BLOCK = 32;  // records per block

struct param_level_entry {
  uint16_t slot = 0;
  param_levels levels;
};

// A record whose name text lives in memory its family may rewrite (a name
// kept in the family's record rather than in its static tables): indexed by
// the text it held, and indexed again once it holds another.
struct param_volatile_name {
  uint16_t slot = 0;
  std::string indexed;
};

struct param_table {
  std::vector<std::unique_ptr<param_rec[]>> blocks;
  std::vector<uint16_t> free_slots;  // slots of removed records, for reuse
  uint32_t slots_made = 0;           // slots handed out so far
  uint32_t count = 0;                // records in the list
  uint32_t unnamed = 0;              // records declared without a name
  uint16_t tail = NO_PARAM_SLOT;     // the last record
  id_hash<uint16_t> by_key;          // named records by (channel, name)
  id_hash<uint16_t> by_name;         // the first record of each name
  bool first_names_lost = false;     // a bulk removal took a first record out of by_name
  std::vector<param_level_entry> levels;
  std::vector<param_volatile_name> volatile_names;  // in no order
  std::vector<uint16_t> volatile_of_slot;           // by slot: its entry there + 1, or 0
};

// The record with that channel and non-empty name, or none.
param_rec* find_param(const device* dev, uint16_t channel, const char* name);
// The first record (in list order) with that non-empty name, or none.
param_rec* find_param_any_channel(const device* dev, const char* name);
// A new record at the end of the list, indexed; none when memory is short
// or the device is full. It takes over the caller's use of the declaration.
param_rec* append_param(device* dev, uint16_t channel, uint32_t def);
// Unlinks, unindexes and frees one record. With `bulk` the index of first
// names is left for finish_bulk_removal (many records going at once).
void remove_param(device* dev, param_rec* p, bool bulk = false);
// After bulk removals: the index of first names built again from the list
// when a removal took the first record of a name; else it holds as it is.
void finish_bulk_removal(device* dev);
// Takes a record out of the list and puts it at its end (index unchanged
// but for the first names, which the caller builds again).
void move_param_to_end(device* dev, param_rec* p);
// Builds the index of first names again from the list.
void rebuild_param_names(device* dev);
// Gives the storage back once the device holds no records.
void compact_param_table(device* dev);
// Frees every record and the table.
void free_param_table(device* dev);
