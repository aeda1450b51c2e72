// Pieces shared by the RPC server's files; not for use outside the server.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/tcp_handlers.h"

// The reading state of one connection: its peer text and the message being
// read. A BIN-RPC message is kept whole (header and body); an XML-RPC POST is
// read line by line and only what the answer needs is kept.
struct rpc_read_state {
  std::string host;  // the peer as dotted text

  enum class stage { header, bin_body, post_request_line, post_headers, post_body };
  stage at = stage::header;
  long long deadline_ms = 0;       // steady-clock time by which it must be whole
  std::vector<unsigned char> msg;  // header and body bytes so far
  // Bytes read past the current message: the beginning of the next ones,
  // taken before the socket is read again.
  std::vector<unsigned char> ahead;
  size_t ahead_at = 0;
  uint32_t declared = 0;           // body length the header announced
  uint32_t want = 0;               // body bytes to read: min(declared, cap)
  // XML-RPC POST.
  std::string pending;             // bytes read and not yet taken apart
  size_t request_line_read = 0;    // bytes of the request line's rest taken
  std::string line;                // header line being collected
  long content_length = 0;
  // Refused with a text (not BIN-RPC, XML-RPC): the connection is closed
  // only after the peer's rest has been read off.
  bool refused = false;

  // Bytes of a message have arrived (the message is not whole yet).
  bool in_message() const;
  // Bytes of the next message were read with the last one.
  bool input_waiting() const { return ahead_at < ahead.size(); }

  // Ready for the next message on the same connection.
  void next_message();
};

// Hands a message to the debug dump writer when XMLDEBUG-LOG switches the
// debug copies on.
void dump_rpc_message(char direction, int number, const unsigned char* bytes, size_t length);

// Sends a complete message on currentfd (no broken-pipe signal), after the
// debug dump writer saw it with direction 's' and number 99.
void send_rpc_bytes(const unsigned char* bytes, size_t length);
// A message frame of that type with room for `body` bytes behind the header,
// whose length field already holds `body`: the fixed answers' one buffer,
// kept from answer to answer (send_answer_bytes copies what it must keep).
std::vector<unsigned char>& rpc_frame(uint8_t type, uint32_t body);

// The XML-RPC refusal: takes the POST request apart from what was read and
// answers it once its body is complete. 0 while more is needed, -1 when the
// connection is to be closed (always, in the end).
int read_xmlrpc_post(int fd, const char* peer, rpc_read_state& st, bool eof);
// The fixed HTTP answer to an XML-RPC call of that method.
std::string xmlrpc_answer(const std::string& method);
// The method of an XML-RPC request body, or the empty text when the body is
// no XML-RPC call.
std::string xmlrpc_method(const std::string& body);
