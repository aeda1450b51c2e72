// Processing one received BIN-RPC message: decoding it into the request
// table and running the table's calls.
#include <algorithm>
#include <syslog.h>

#include "core/config.h"
#include "core/log.h"
#include "core/url_userinfo.h"
#include "registry/binrpc.h"
#include "registry/param_values.h"
#include "registry/rpc_parked.h"
#include "registry/rpc_server.h"
#include "registry/rpc_server_internal.h"

int currentfd = -1;

namespace {

// Which types a message may have: a replayed event multicall only comes from
// the daemon itself, never from a socket.
bool accepted_type(uint8_t type, int fd) {
  if (type == BINRPC_REQUEST || type == BINRPC_RESPONSE) return true;
  return type == BINRPC_REPLAY && fd < 0;
}

void trace_call(size_t index, const rpc_request& call) {
  ddprintf("Request %d %s-%s:( ", static_cast<int>(index), cmp_mainrequest("system.multicall") ? "M" : "S",
           call.method.c_str());
  bool secret_follows = false;  // the string after a secret's name is masked
  // Over the values that arrived, never over the count a peer declared.
  const size_t arrived = std::min(static_cast<size_t>(std::max(call.count, 0)), call.values.size());
  for (size_t i = 0; i < arrived; i++) {
    const rpc_value& v = call.param(i);
    const bool masked = secret_follows && v.tag == RPC_STRING;
    secret_follows = v.tag == RPC_STRING && v.vs && is_secret_parameter(v.vs->c_str());
    switch (v.tag) {
      case RPC_STRING: {
        const std::string& s = v.vs ? *v.vs : std::string();
        if (masked)
          ddprintf("%s ", shown_value("PASS", s.c_str()));
        else if (s.size() < 60)
          ddprintf("%s ", mask_url_userinfo(s).c_str());
        else
          ddprintf("... ");
        break;
      }
      case RPC_INTEGER: ddprintf("%d [i] ", v.vl); break;
      case RPC_BOOL: ddprintf("%d [b] ", v.vb); break;
      case RPC_DOUBLE: ddprintf("%.6f [f] ", v.vd); break;
      default: break;
    }
  }
  ddprintf(")\n");
}

}  // namespace

int run_parsed_request(const char* peer) {
  int result = 1;
  const bool trace = par_num(P_LOGLEVEL) >= 2;
  // The table is looked at anew for every call: it belongs to this message
  // alone, and nothing a handler does may start another one.
  for (size_t i = 0; requestroot && i < requestroot->size(); i++) {
    const rpc_request& call = (*requestroot)[i];
    if (call.count == 0) break;
    if (trace) trace_call(i, call);
    result = handle_requests(peer, call);
    if (trace) ddprintf("done handle_request(%d)\n", result);
  }
  return result;
}

int exec_request(const char* peer) {
  if (!requestroot) return 1;
  return run_parsed_request(peer);
}

void process_bin_request(uint8_t type, const unsigned char* buffer, uint32_t length, const char* peer, int fd) {
  const long loglevel = par_num(P_LOGLEVEL);
  const int whole = static_cast<int>(std::min<uint64_t>(uint64_t(length) + RPC_HEADER_LEN, INT32_MAX));
  if (loglevel >= 2)
    ddprintf("process_bin_request(type:%d,len:%d,host:%s) fd(%d)\n", type, static_cast<int>(length),
             peer ? peer : "", fd);
  if (!buffer) return;
  if (loglevel >= 6) dump_buffer(buffer + RPC_HEADER_LEN, static_cast<int>(std::min<uint32_t>(length, INT32_MAX)), type);
  dump_rpc_message('r', type, buffer, size_t(length) + RPC_HEADER_LEN);

  currentfd = fd;
  if (!accepted_type(type, fd)) {
    write_syslog(LOG_WARNING, "process_bin_request(%d) btype:%02X Fault!", static_cast<int>(length), type);
  } else {
    // The decoder only reads the message.
    unsigned char* message = const_cast<unsigned char*>(buffer);
    if (decode_bin_message(type, message, length) >= 0 && type != BINRPC_RESPONSE) {
      const bool had_table = requestroot.has_value();
      rpc_park_begin(fd);
      const int last = exec_request(peer);
      if (rpc_park_end(type, buffer, length, peer, fd) && loglevel >= 2)
        ddprintf("process_bin_request() fd(%d) parked for a reply\n", fd);
      // A corrupt message was named by the walker in one line; its dump is
      // a trace of the walker's own level.
      if ((!had_table || last == 1) && loglevel >= (tag_unknown ? 3 : 1)) dump_buffer(buffer, whole, type);
    }
    free_rpc_requests();
    mainrequest.clear();
  }
  // The readers pointed into the caller's buffer; an answer still being
  // built by a handler is left alone.
  if (rpc_length() == 0) set_rpc_source(nullptr, 0);
  if (loglevel >= 2) ddprintf("process_bin_request() done fd(%d)!\n", fd);
}
