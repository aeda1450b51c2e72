/*
 * Writes the log pages by fetching records from the log ring, turning each into page text and
 * sending them in batches. Both pages go through write_ring_records: the answer functions take
 * line count and filter from the configuration or the URL, and the write functions put the header
 * and the opening block before the records and block 9 after them. The only markup that survives
 * in a record is the short list in ring_record_html.
 */
#include "webpages/log_pages.h"

#include <cstdlib>
#include <cstring>

#include "core/config.h"
#include "core/log.h"
#include "core/log_filter.h"
#include "core/strutil.h"
#include "webpages/page_output.h"
#include "webpages/pages.h"

namespace {

// Title and heading of each log kind; the daemon's own page is kind 4.
struct log_header {
  const char* title;
  const char* heading;
};
// Indexed by kind; the range test in write_syslog_txt has to follow the number of entries.
constexpr log_header logheader[] = {
    {"QovD Syslog", "Syslog-Messages filtered by \"qovd\""},
    {"Full Syslog", "Syslog Messages"},
    {"HMServer-Log", "HMServer Messages"},
    {"Kernel-Log", "Kernel Messages"},
    {"Terminal-Log", "Terminal-Log"},
    {"Device-Log", "Device-Log"},
};

// Near the end of s fewer characters are compared, which gives a mismatch, not a read past the
// end. i must not exceed the size.
bool starts(const std::string& s, size_t i, const char* word) { return s.compare(i, std::strlen(word), word) == 0; }

}  // namespace

std::string ring_record_html(const std::string& record) {
  static const char* const tags[] = {"<b>", "</b>"};
  static const char* const entities[] = {"&lt;", "&gt;", "&amp;", "&quot;", "&#39;"};
  std::string out;
  out.reserve(record.size());
  for (size_t i = 0; i < record.size(); i++) {
    const char c = record[i];
    const char* const* kept = nullptr;
    size_t kept_count = 0;
    if (c == '<') {
      kept = tags;
      kept_count = 2;
    } else if (c == '&') {
      kept = entities;
      kept_count = 5;
    }
    const char* match = nullptr;
    // The match is exact, case included. In "<b>x</b><i>" the two bold tags are copied, while the
    // "<" of "<i>" goes to html_escape.
    for (size_t k = 0; k < kept_count && !match; k++)
      if (starts(record, i, kept[k])) match = kept[k];
    if (match) {
      out += match;
      // The loop adds the last step itself: "&amp;" moves i by 4 here and by 1 there.
      i += std::strlen(match) - 1;
      continue;
    }
    out += html_escape(std::string_view(&record[i], 1));
  }
  return out;
}

void write_ring_records(int sock, unsigned count, const char* filter) {
  bool cut = false;
  std::optional<std::vector<std::string>> records = log_buffer_records(count, filter, &cut);
  if (!records) {
    // No records object means a refused filter, not an empty result; the filter is built once more
    // to get its error text.
    page_send(sock, html_escape(log_filter(filter).error_text()));
    return;
  }
  std::string out;
  for (const std::string& r : *records) {
    out += ring_record_html(r);
    out += '\n';
    // Sending in parts keeps the text in memory near 64 KiB however many records there are.
    if (out.size() > 65536) {
      page_send(sock, out);
      out.clear();
    }
  }
  if (cut) out += "... (filter stopped after " + std::to_string(LOG_FILTER_BUDGET_MS) + " ms)\n";
  page_send(sock, out);
}

void write_log_txt(int sock, const std::string& html_path, int refresh, const char* filter) {
  write_page_header(sock);
  print_block(sock, 27, refresh, html_path.c_str());
  const long lines = par_num(P_TERMINALLINES);
  // Zero and negative settings become 0, which asks for all records; a negative number cast
  // directly would be a huge count.
  write_ring_records(sock, lines > 0 ? static_cast<unsigned>(lines) : 0, filter);
  print_block(sock, 9);
}

void write_syslog_txt(int sock, int kind, int lines, const char* filter) {
  write_page_header(sock);
  // A kind outside 0 to 5 borrows the heading of kind 4, but the records below depend on kind
  // itself, so it shows none.
  const int k = kind >= 0 && kind < 6 ? kind : 4;
  print_block(sock, 16, logheader[k].heading);
  if (kind == 4) write_ring_records(sock, lines > 0 ? static_cast<unsigned>(lines) : 0, filter);
  print_block(sock, 9);
}

void answer_log_page(const page_call& call, int) {
  write_log_txt(call.sock, call.html_path, static_cast<int>(par_num(P_HTTP_REFRESH)), nullptr);
}

void answer_terminal_log(const page_call& call, int) {
  std::optional<std::string> lines = get_par("lines", call.url.c_str());
  std::optional<std::string> filter = get_par("filter", call.url.c_str());
  // A missing count, or one that does not start with a number, becomes 0 and so shows all records.
  write_syslog_txt(call.sock, 4, lines ? static_cast<int>(std::strtol(lines->c_str(), nullptr, 10)) : 0,
                   filter ? filter->c_str() : nullptr);
}
