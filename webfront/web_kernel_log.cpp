// The kernel's ring buffer: read whole without clearing, the lines that match
// the pattern kept, the last n printed escaped.
#include <sys/klog.h>

#include <cstring>
#include <vector>

#include "core/log_filter.h"
#include "webfront/web_html.h"
#include "webfront/web_output.h"
#include "webfront/web_logs.h"

namespace {

std::string klogctl_ring() {
  int size = klogctl(10, nullptr, 0);
  if (size <= 0) return std::string();
  std::vector<char> buf(static_cast<size_t>(size));
  int n = klogctl(3, buf.data(), size);
  return n > 0 ? std::string(buf.data(), static_cast<size_t>(n)) : std::string();
}

}  // namespace

std::string (*read_kernel_ring)() = klogctl_ring;

void show_kernel_log(int n, const char* pattern) {
  if (n < 0) return;
  std::string text = read_kernel_ring();
  if (text.empty()) return;
  if (pattern && *pattern) {
    const log_filter filter(pattern);
    if (filter.refusal()) return;
    std::string kept;
    for (size_t at = 0; at < text.size() && !output_gone();) {
      size_t nl = text.find('\n', at);
      const size_t end = nl == std::string::npos ? text.size() : nl;
      const std::string line = text.substr(at, end - at);
      if (filter.passes(line.c_str())) kept += text.substr(at, end - at + (nl != std::string::npos));
      at = end + 1;
    }
    text = kept;
    if (text.empty()) return;
  }
  size_t start = 0;
  if (n > 0) {
    if (n > LOG_LINES_MAX) n = LOG_LINES_MAX;
    // Start after the (n+1)-th line feed from the end, the final one counting first.
    int seen = 0;
    for (size_t i = text.size(); i-- > 0;)
      if (text[i] == '\n' && ++seen == n + 1) {
        start = i + 1;
        break;
      }
  }
  html_escaped_writer out;
  out.write(text.data() + start, text.size() - start);
}
