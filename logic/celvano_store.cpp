// Celvano devices: their lines in the paramset store and their part of the
// status list of device settings.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/log.h"
#include "core/strutil.h"
#include "logic/celvano_records.h"
#include "logic/celvano_trace.h"
#include "logic/webcam_template.h"
#include "registry/paramset_store.h"

namespace {

// Texts in store lines keep their line ends escaped.
std::string stored(const opt_text& t) { return store_escape_text(text_or_empty(t)); }

// Each line starts with a blank, because the loader takes a line whose first character is above 32
// as the next device's header. The channel is a fixed 1, the only one load_message accepts.
void save_message(const celvano_msg_rec* d, FILE* f) {
  std::fprintf(f, " PAR %u\n", d->par);
  std::fprintf(f, " PARA 1 %d %d %d\n", d->msg_type, d->template_id, d->priority);
  // The order is part of the store format: load_message maps PARAM numbers 1 to 4 to the same
  // fields. Empty texts are written too, so an unset field comes back as an empty text.
  const opt_text* p[4] = {&d->text, &d->recipient, &d->mail_cc, &d->subject};
  for (int n = 1; n <= 4; n++) std::fprintf(f, " PARAM 1 %d %s\n", n, stored(*p[n - 1]).c_str());
  for (int n = 1; n <= CELVANO_OPTIONS; n++) std::fprintf(f, " OPTION 1 %d %s\n", n, stored(d->options[n - 1]).c_str());
  if (!text_empty(d->cmd_exec)) std::fprintf(f, " CMD %s\n", stored(d->cmd_exec).c_str());
}

void save_commands(const celvano_cmd_rec* d, FILE* f) {
  std::fprintf(f, " PAR %u\n", d->par);
  if (!text_empty(d->cmd_exec)) std::fprintf(f, " CMD %s\n", stored(d->cmd_exec).c_str());
  // Channels are numbered from 1 in the store and from 0 in the arrays, here and in load_commands.
  for (int c = 1; c <= CELVANO_CMD_CHANNELS; c++) {
    std::fprintf(f, " PARA %d %d %d\n", c, d->msg_type[c - 1], d->template_id[c - 1]);
    for (int n = 1; n <= CELVANO_OPTIONS; n++)
      std::fprintf(f, " OPTION %d %d %s\n", c, n, stored(d->options[c - 1][n - 1]).c_str());
  }
}

void save_webcam(const celvano_cam_rec* d, FILE* f) {
  std::fprintf(f, " PAR %u %hu\n", d->flags, d->cam_type);
  // The quotes keep the place of an empty word: with no user the line still holds three words, and
  // the loader, which goes by position, does not take the password for the user.
  std::fprintf(f, " PARAM '%s' '%s' '%s'\n", text_or_empty(d->host), text_or_empty(d->user),
               text_or_empty(d->password));
  std::fprintf(f, " PARA %hu %hu %hu %hu %hu %hu %d %d\n", d->port, d->width, d->height, d->reload, d->snapshots,
               d->snapshot_index, d->last_ptz, d->last_ir);
  // A camera has no channels, so the option number follows the keyword directly, unlike in the
  // lines of the other kinds.
  for (int n = 1; n <= CELVANO_OPTIONS; n++)
    if (!text_empty(d->options[n - 1])) std::fprintf(f, " OPTION %d %s\n", n, stored(d->options[n - 1]).c_str());
  if (!text_empty(d->cmd_exec)) std::fprintf(f, " CMD %s\n", stored(d->cmd_exec).c_str());
}

// One store line taken apart: its keyword, then decimal words and the text
// that follows them.
class store_line {
 public:
  // Skips the first character, the blank that marks a parameter line, so the line must not be
  // empty. " PARA 1 2" gives the keyword "PARA" and the rest "1 2".
  explicit store_line(const std::string& line) : line_(line) {
    const char* p = line_.c_str() + 1;
    const char* start = p;
    while (*p && !is_word_end(*p)) p++;
    keyword_.assign(start, p);
    // Steps over just one separator, and over none when the keyword ends the line, so that rest_
    // never passes the terminator.
    rest_ = *p ? p + 1 : p;
    pos_ = rest_;
  }
  const std::string& keyword() const { return keyword_; }
  const char* rest() const { return rest_; }
  // The next decimal word; false when there is none.
  bool number(long& value) {
    while (*pos_ == ' ') pos_++;
    char* end = nullptr;
    value = std::strtol(pos_, &end, 10);
    // Without digits strtol leaves end at its start. The position then stays put and value has
    // become 0, so callers must go by the result and not by the value.
    if (end == pos_) return false;
    pos_ = end;
    return true;
  }
  // The text one character after the last word read, without the line
  // end; false when nothing follows the words.
  bool text(std::string& value) const { return text_from(pos_, value); }
  // The whole rest as a text.
  bool rest_text(std::string& value) const {
    // The line end goes before unescaping; done the other way round, an escaped line end that
    // closes the text would be cut off as well.
    value = without_line_end(rest_);
    value = store_unescape_text(value);
    // Unlike text(), this accepts an empty rest, so a CMD line without a command sets an empty
    // one.
    return true;
  }

 private:
  // Without the cast, bytes above 127, as in UTF-8 text, would be negative where char is signed
  // and would end the word.
  static bool is_word_end(char c) { return static_cast<unsigned char>(c) <= 32; }
  static std::string without_line_end(const char* p) {
    std::string s = p;
    if (!s.empty() && s.back() == '\n') s.pop_back();
    if (!s.empty() && s.back() == '\r') s.pop_back();
    return s;
  }
  static bool text_from(const char* p, std::string& value) {
    if (!*p) return false;
    // Exactly one separator is dropped, so further leading blanks belong to the text: after the
    // numbers of " PARAM 1 2  x" the value is " x".
    value = store_unescape_text(without_line_end(p + 1));
    return true;
  }
  std::string line_;
  std::string keyword_;
  // Both pointers lead into line_, so an object must not be copied or moved; the copy would still
  // point into the text of the first one.
  const char* rest_;
  const char* pos_;
};

// Each line changes only the fields it names; unknown keywords are passed over, and fields without
// a line keep the values the record had.
void load_message(celvano_msg_rec* d, store_line& l) {
  long c = 0, n = 0;
  std::string text;
  const std::string& k = l.keyword();
  if (k == "PAR") {
    if (l.number(n)) d->par = static_cast<uint32_t>(n);
  } else if (k == "PARA") {
    long t = 0, m = 0, p = 0;
    // All four numbers must be read before any is stored, so a shortened line changes nothing
    // instead of half the set.
    if (l.number(c) && c == 1 && l.number(t) && l.number(m) && l.number(p)) {
      d->msg_type = static_cast<int32_t>(t);
      d->template_id = static_cast<int32_t>(m);
      d->priority = static_cast<int32_t>(p);
    }
  } else if (k == "PARAM") {
    opt_text* fields[4] = {&d->text, &d->recipient, &d->mail_cc, &d->subject};
    // The range check on n has to stand before the index n - 1 is used, and the text is read last
    // because it begins where the last number ended.
    if (l.number(c) && c == 1 && l.number(n) && n >= 1 && n <= 4 && l.text(text)) *fields[n - 1] = text;
  } else if (k == "OPTION") {
    if (l.number(c) && c == 1 && l.number(n) && n >= 1 && n <= CELVANO_OPTIONS && l.text(text))
      d->options[n - 1] = text;
  } else if (k == "CMD") {
    l.rest_text(text);
    d->cmd_exec = text;
  }
}

void load_commands(celvano_cmd_rec* d, store_line& l) {
  long c = 0, n = 0;
  std::string text;
  const std::string& k = l.keyword();
  if (k == "PAR") {
    if (l.number(n)) d->par = static_cast<uint32_t>(n);
  } else if (k == "PARA") {
    long t = 0, m = 0;
    if (l.number(c) && c >= 1 && c <= CELVANO_CMD_CHANNELS && l.number(t) && l.number(m)) {
      d->msg_type[c - 1] = static_cast<int32_t>(t);
      d->template_id[c - 1] = static_cast<int32_t>(m);
    }
  } else if (k == "OPTION") {
    // Both numbers are checked against the array bounds before they become indexes; a line for a
    // channel or option beyond them is ignored.
    if (l.number(c) && c >= 1 && c <= CELVANO_CMD_CHANNELS && l.number(n) && n >= 1 && n <= CELVANO_OPTIONS &&
        l.text(text))
      d->options[c - 1][n - 1] = text;
  } else if (k == "CMD") {
    l.rest_text(text);
    d->cmd_exec = text;
  }
}

// The three quoted words of " PARAM": host, user and password.
void load_webcam_access(celvano_cam_rec* d, const char* rest) {
  opt_text* fields[3] = {&d->host, &d->user, &d->password};
  const char* p = rest;
  // Words are taken by position: one that is skipped below still uses up its field, so the
  // following words do not move forward.
  for (opt_text* field : fields) {
    while (*p && is_blank(*p)) p++;
    const char* start = p;
    while (*p && !is_blank(*p)) p++;
    const std::string word(start, p);
    char clean[255];
    clean_string(clean, word.c_str(), 254);
    if (!clean[0]) continue;
    // Only the host is checked. A refused one leaves the old host in place, while user and
    // password of the same line are still taken over.
    if (field == &d->host && !valid_webcam_host(clean)) {
      write_syslog(4, "QOV%02d%05d IP_DNS_ADR '%s' refused", d->type, d->serial, clean);
      continue;
    }
    *field = std::string(clean);
  }
  note_webcam_password(d);
}

// A store line as it may appear in the trace: the camera password (third word
// of PARAM) and the push service's API key (PARAM 1 2) masked.
std::string traced_store_line(int kind, const std::string& line) {
  // A parser of its own, so that the numbers read here do not move the position in the one that
  // loads the line.
  store_line l(line);
  std::string shown = line;
  if (kind == CELVANO_CAM && l.keyword() == "PARAM") {
    // Start of the first word: the leading blank, the keyword and one separator, which is 7 for
    // PARAM. The minimum keeps this within a line that ends with its keyword.
    size_t p = std::min(line.size(), 2 + l.keyword().size());
    for (int word = 0; word < 2; word++) {
      while (p < shown.size() && is_blank(shown[p])) p++;
      while (p < shown.size() && !is_blank(shown[p])) p++;
    }
    while (p < shown.size() && is_blank(shown[p])) p++;
    size_t end = p;
    while (end < shown.size() && !is_blank(shown[end])) end++;
    // With fewer than three words p and end meet and there is nothing to mask.
    if (end > p) shown.replace(p, end - p, "'****'");
  } else if (kind == CELVANO_PUSH && l.keyword() == "PARAM") {
    long ch = 0, n = 0;
    // The line is built anew from its numbers, so no part of the text gets through: " PARAM 1 2
    // abc" is traced as " PARAM 1 2 ****".
    if (l.number(ch) && l.number(n) && n == 2) shown = " PARAM " + std::to_string(ch) + " 2 ****";
  }
  return shown;
}

void load_webcam(celvano_cam_rec* d, store_line& l) {
  std::string text;
  const std::string& k = l.keyword();
  if (k == "PAR") {
    unsigned flags = 0;
    unsigned short type = 0;
    // The count tells which values were present: a line with the flags alone leaves the camera
    // type as it is, and an empty one changes neither.
    const int n = std::sscanf(l.rest(), "%u %hu", &flags, &type);
    if (n >= 1) d->flags = flags;
    if (n >= 2) d->cam_type = type;
  } else if (k == "PARA") {
    // Filled with the current values first, so a short line leaves the missing ones unchanged. The
    // two values after them have no such default and become 0 when absent.
    unsigned short v[6] = {d->port, d->width, d->height, d->reload, d->snapshots, d->snapshot_index};
    short ptz = 0, ir = 0;
    std::sscanf(l.rest(), "%hu %hu %hu %hu %hu %hu %hd %hd", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &ptz, &ir);
    d->port = v[0];
    d->width = v[1];
    d->height = v[2];
    d->reload = v[3];
    d->snapshots = v[4];
    d->snapshot_index = v[5];
    // The store holds signed numbers: -1 is read as a short, masked to 0xFF and turned back into
    // -1.
    d->last_ptz = static_cast<int8_t>(ptz & 0xFF);
    d->last_ir = static_cast<int8_t>(ir & 0xFF);
    // The store line has no image time, so the time of loading stands in for it.
    d->last_image = static_cast<uint32_t>(time(nullptr));
  } else if (k == "PARAM") {
    load_webcam_access(d, l.rest());
  } else if (k == "OPTION") {
    long n = 0;
    if (l.number(n) && n >= 1 && n <= CELVANO_OPTIONS && l.text(text)) d->options[n - 1] = text;
  } else if (k == "CMD") {
    l.rest_text(text);
    d->cmd_exec = text;
  }
}

}  // namespace

// The message kinds share the default branch, as they have one record type and one line format.
void _save_celvano_paramset(device* dev, FILE* file) {
  if (!dev || !file) return;
  switch (celvano_kind_of(dev)) {
    case CELVANO_COMMANDS: save_commands(static_cast<celvano_cmd_rec*>(dev), file); break;
    case CELVANO_CAM: save_webcam(static_cast<celvano_cam_rec*>(dev), file); break;
    default: save_message(static_cast<celvano_msg_rec*>(dev), file); break;
  }
}

// Result 1 means that *line holds the next header, already taken from the file, so the caller must
// go on with it and not read another. At the end of the file *line is empty and the result is 0.
// An empty line also stops the loop with 1.
int load_celvano_paramset_lines(device* dev, FILE* file, std::string* line) {
  const int kind = celvano_kind_of(dev);
  while (read_paramset_line(file, *line)) {
    if (line->empty() || static_cast<unsigned char>((*line)[0]) > 32) return 1;  // the next header
    // The level is asked first so that the masked copy is not built for every line when tracing is
    // off.
    if (celvano_traces(1)) celvano_trace(1, "v! %s", traced_store_line(kind, *line).c_str());
    store_line l(*line);
    switch (kind) {
      case CELVANO_MAIL:
      case CELVANO_SMS:
      case CELVANO_PUSH: load_message(static_cast<celvano_msg_rec*>(dev), l); break;
      case CELVANO_COMMANDS: load_commands(static_cast<celvano_cmd_rec*>(dev), l); break;
      case CELVANO_CAM: load_webcam(static_cast<celvano_cam_rec*>(dev), l); break;
      default: break;
    }
  }
  line->clear();
  return 0;
}

int _load_celvano_paramset(device* dev, FILE* file, std::string* line, const char*) {
  if (!dev || !file || !line) return 0;
  return load_celvano_paramset_lines(dev, file, line);
}

// Adds a part only for command devices and cameras; message devices add nothing. The camera part
// gives user and host but leaves the password out.
void _list_celvano_paramset(device* dev, int sock) {
  switch (celvano_kind_of(dev)) {
    case CELVANO_COMMANDS:
      write_st(1, sock, "\tch(%d)", celvano_cmd_channels(static_cast<celvano_cmd_rec*>(dev)));
      break;
    case CELVANO_CAM: {
      auto* d = static_cast<celvano_cam_rec*>(dev);
      write_st(1, sock, "\t(%hu) %s@%s:%hu reload:%hus snapshots[%hu]:%hu", d->cam_type, text_or_empty(d->user),
               text_or_empty(d->host), d->port, d->reload, d->snapshot_index, d->snapshots);
      if (!text_empty(d->cmd_exec)) write_st(1, sock, "\n\t\t\t%s(%s)", "CMD_EXEC", d->cmd_exec->c_str());
      // The flag bit means inactive, so MOTION appears when it is clear.
      if (!(d->flags & CAM_INACTIVE)) write_st(1, sock, " MOTION");
      break;
    }
    default:
      break;
  }
}
