// The log pages: the telegram ring that follows every terminal send (16)
// and the terminal log with a line count and a filter (24).
#pragma once
#include <string>

// Page 16 and the answer of a visible terminal send.
void write_log_txt(int sock, const std::string& html_path, int refresh, const char* filter);
// Page 24: kind 4 (the terminal log).
void write_syslog_txt(int sock, int kind, int lines, const char* filter);
// The last `count` ring records (all for 0) that match the filter, each as
// page text on a line of its own; for a refused filter the reason instead,
// and a note when matching ran out of time.
void write_ring_records(int sock, unsigned count, const char* filter);
// A ring record as page text: its own markup (<b>, </b>) and entities kept,
// anything else that would be markup escaped.
std::string ring_record_html(const std::string& record);
