// The system device family (type 28): the operation slots installed by
// add_system_device (logic/families.h) and the helpers the family's files
// share.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "logic/system_records.h"

// ---- Operation slots -------------------------------------------------------
// 1: channel descriptions of one channel, or of all for 99.
void _generate_system_description(device* dev, uint16_t channel, const char* address,
                                  const char* children);
// 2: declares the paramsets. channel 99 all, 0xFFFF the device level, else
// one channel; what 0 MASTER and VALUES, 1 MASTER, 2 VALUES, else nothing.
void _sync_system_paramsets(device* dev, uint16_t channel, int what);
// 3: releases the family's data (the registry deletes the record).
void _delete_system_device(device* dev);
// 5, 6, 7: store lines and status text.
void _save_system_paramset(device* dev, FILE* file);
int _load_system_paramset(device* dev, FILE* file, std::string* line, const char* version);
void _list_system_paramset(device* dev, int sock);
// 8: setting values.
int _set_system_parameter(device* dev, int16_t channel, const char* name, const char* value);
// 10: the value text of a parameter (empty when the name does not apply).
char* _get_system_parameter(device* dev, int16_t channel, const char* name, char* buffer, int size);
// 11: getValue of CMD_RETS / CMD_RETL of a command device, answered by a
// child; 1 when the child answers, 0 for the fault "Unknown parameter".
uint16_t _fget_system_parameter(device* dev, int16_t channel, const char* name);
// 12: the periodic work, once a second.
void _check_system_timer(device* dev, uint32_t run_index);

// ---- Shared helpers --------------------------------------------------------
// The channel address "QOV%02d%05d:%d".
std::string system_channel_address(const device* dev, int channel);

// A host watch always shows at least one channel: when none up to `channels`
// is ACTIVE, channel 1 becomes ACTIVE.
void ping_keep_one_active(sys_ping_rec* p);

// In a freshly forked child: SIGCHLD back to its default, a process group of
// its own, every inherited descriptor above 2 closed except keep_fd (-1: none).
void system_child_setup(int keep_fd);
// Advances the random generator after a fork in the parent, so that parent
// and children do not share the same sequence: while a counter from 0 is at
// most rand() % 10 + 4, one more value is drawn.
void system_fork_random();

// True when the millisecond stamp a lies before b (signed difference, so the
// comparison survives the wrap of the 32-bit clock every 49.7 days).
inline bool sys_ms_before(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) < 0; }
