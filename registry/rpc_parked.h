// Calls whose answer waits for a peer of the daemon (a gateway's reply to a
// read): the family's reader sends its request and says what it waits for;
// the message is parked with its connection, which is not read meanwhile,
// and the loop serves everyone else. When the reply is in, or the reader's
// time is up, the message is processed again and the reader answers with
// what it got. Only getValue and getParamset, whose processing changes
// nothing, are parked; everywhere else a reader answers at once.
#pragma once
#include <cstddef>
#include <cstdint>

// True while the message being processed may be parked: a getValue or
// getParamset from a connection that the loop serves, processed for the
// first time, nothing answered yet.
bool rpc_answer_may_wait();
// True while a parked message is processed again: a reader answers with
// what it has and asks nothing.
bool rpc_answer_resumed();
// The message being processed waits for `key`, at most timeout_ms; what it
// answers this time is dropped. Only after rpc_answer_may_wait().
void rpc_wait_for(uint64_t key, int timeout_ms);
// The reply for `key` is in: the messages waiting for it are processed
// again by the next serve_parked_rpc.
void rpc_wake(uint64_t key);
// The loop's step: processes again the parked messages that were woken or
// whose time is up (a connection that went meanwhile drops its message).
void serve_parked_rpc(long long now_ms);
// Parked messages.
size_t parked_rpc_count();
// The most messages parked at once; beyond, readers answer at once.
inline constexpr size_t RPC_PARKED_LIMIT = 64;

// ---- Used by the server ------------------------------------------------------
// Around the processing of one message: begin, then end, which parks the
// message when a reader asked for it (true then).
void rpc_park_begin(int fd);
bool rpc_park_end(uint8_t type, const unsigned char* buffer, uint32_t length, const char* peer, int fd);
// Whether an answer on fd is dropped: its message is being parked.
bool rpc_answer_dropped(int fd);
