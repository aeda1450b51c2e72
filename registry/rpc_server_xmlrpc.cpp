// XML-RPC on the BIN-RPC port: the request is read, a call gets a fixed
// empty answer, and the connection is closed.
#include <sys/socket.h>
#include <syslog.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/ccu_interfaces.h"
#include "core/daemon.h"
#include "core/log.h"
#include "registry/rpc_server_internal.h"

namespace {

using stage = rpc_read_state::stage;

// Room of the line buffers: the request line's rest (after the 8 bytes
// already read) and one header line.
constexpr size_t REQUEST_LINE_SIZE = 1016;
constexpr size_t HEADER_LINE_SIZE = 1024;
constexpr long BODY_LIMIT = 1024;

// Collects one line from pending[pos..] like the line reader of the core:
// '\r' is skipped, '\n' ends the line and is not kept, and a line of
// size - 1 bytes ends there. True when the line is complete.
bool take_line(rpc_read_state& st, size_t& pos, size_t size) {
  while (pos < st.pending.size()) {
    const char c = st.pending[pos++];
    if (c == '\n') return true;
    if (c == '\r') continue;
    st.line += c;
    if (st.line.size() >= size - 1) return true;
  }
  return false;
}

void send_all(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n > 0)
      done += size_t(n);
    else if (!(n < 0 && errno == EINTR))
      break;
  }
}

}  // namespace

std::string xmlrpc_method(const std::string& body) {
  if (body.compare(0, 6, "<?xml ") != 0) return std::string();
  const size_t end = body.find("?>");
  if (end == std::string::npos) return std::string();
  auto call = get_xml_tag(std::string_view(body).substr(end), "methodCall");
  if (!call) return std::string();
  auto method = get_xml_tag(std::string_view(*call), "methodName");
  return method ? *method : std::string();
}

std::string xmlrpc_answer(const std::string& method) {
  std::string body = "<?xml version=\"1.0\" ?><methodResponse><params>";
  body += method == "listDevices" ? "<param><value><array><data></data></array></value></param>"
                                  : "<param><value></value></param>";
  body += "</params></methodResponse>";
  char head[256];
  std::snprintf(head, sizeof head,
                "HTTP/1.1 200 OK\r\nServer: %s %s\r\nContent-Type: text/xml\r\nContent-length: %zu\r\n\r\n", "QovD",
                QOVD_VERSION, body.size());
  return head + body;
}

int read_xmlrpc_post(int fd, const char* peer, rpc_read_state& st, bool eof) {
  size_t pos = 0;
  for (;;) {
    if (st.at == stage::post_request_line) {
      if (!take_line(st, pos, REQUEST_LINE_SIZE)) break;
      st.line.clear();
      st.at = stage::post_headers;
    } else if (st.at == stage::post_headers) {
      if (!take_line(st, pos, HEADER_LINE_SIZE)) break;
      if (st.line.empty()) {
        // The end of the header; without a body there is nothing to answer.
        if (st.content_length <= 0) return -1;
        st.at = stage::post_body;
      } else if (st.line.find("Content-Length: ") != std::string::npos) {
        st.content_length = std::atol(st.line.c_str() + 16);
      }
      st.line.clear();
    } else {
      const size_t want = static_cast<size_t>(std::min(st.content_length, BODY_LIMIT));
      if (st.pending.size() - pos < want) break;
      const std::string method = xmlrpc_method(st.pending.substr(pos, want));
      if (!method.empty()) {
        send_all(fd, xmlrpc_answer(method));
        write_syslog(LOG_WARNING, "process_rpc_request(%s) - illegal XMLRPC(%s) request", peer, method.c_str());
      }
      return -1;
    }
  }
  st.pending.erase(0, pos);
  return eof ? -1 : 0;
}
