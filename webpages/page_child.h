// A page whose answer takes long (unpacking and flashing a firmware archive)
// is written by a child of its own: the loop waits for nothing, and the
// child, its commands with it, is ended at its time limit.
#pragma once
#include <sys/types.h>

#include <functional>

#include "webpages/page_server.h"

struct page_child_limits {
  unsigned seconds;             // the whole answer, commands included
  unsigned long long file_bytes;  // the largest file the child or its commands write
};

// Forks; the child answers with write_rest(call.sock) and ends, killed with
// its whole process group at the time limit. The parent registers the child
// (the core reaps it) and returns at once; its copy of the connection is
// closed as ever. A failed fork writes the rest with the text given.
void answer_in_child(const page_call& call, const page_child_limits& limits, const char* description,
                     const std::function<void(int sock)>& write_rest, const char* fork_failed_text);
