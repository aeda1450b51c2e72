/*
 * Fetches numbered text blocks and keeps their offset table in a file between requests. Once the
 * hooks are installed, load_index takes that table over only if it was made from the present text
 * file, and save_index writes it anew. Printing a block as a format first compares its conversions
 * with the types of the values.
 */
#include "webfront/web_textblocks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/strutil.h"
#include "core/sysroot.h"
#include "core/textblocks.h"
#include "webfront/web_output.h"
#include "webfront/web_state.h"
#include "webfront/web_syslog.h"

namespace {

constexpr int highest_block = 99;
constexpr off_t index_file_max = 64 * 1024;

// First line: format tag, highest number, size, inode, modification time
// (seconds, nanoseconds) of qovd.inc; then "%d %u %u" per block 0..highest.
int load_index(const struct stat& st) {
  // A symbolic link at this path is not followed; the load then fails with -1, as for a missing
  // index.
  int fd = open(sys_path(TEXT_BLOCK_INDEX_FILE).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat is;
  if (fstat(fd, &is) != 0 || !S_ISREG(is.st_mode) || is.st_size > index_file_max) {
    close(fd);
    return -1;
  }
  // From here the stream owns the descriptor, so fclose closes both; only a failed fdopen needs
  // its own close.
  FILE* f = fdopen(fd, "r");
  if (!f) {
    close(fd);
    return -1;
  }
  int highest = -1;
  long long size = 0, sec = 0;
  unsigned long long ino = 0;
  long nsec = 0;
  // A changed size, inode or modification time means the offsets may no longer fit, so the index
  // is rejected.
  bool ok = std::fscanf(f, "qovd-idx %d %lld %llu %lld %ld\n", &highest, &size, &ino, &sec, &nsec) == 5 &&
            highest >= 0 && highest <= highest_block && size == st.st_size && ino == st.st_ino &&
            sec == st.st_mtim.tv_sec && nsec == st.st_mtim.tv_nsec;
  std::vector<text_index_entry> table;
  for (int i = 0; ok && i <= highest; i++) {
    int number = -1;
    unsigned offset = 0, length = 0;
    // Rows must be numbered without gaps and end within the file: at size 1000, offset 900 with
    // length 100 passes and length 101 fails. The sum is taken in 64 bits so that it cannot wrap.
    ok = std::fscanf(f, "%d %u %u\n", &number, &offset, &length) == 3 && number == i &&
         static_cast<uint64_t>(offset) + length <= static_cast<uint64_t>(st.st_size);
    table.push_back({offset, length});
  }
  std::fclose(f);
  if (!ok) return -1;
  // The shared table is replaced only after all rows have passed; a failed load leaves it as it
  // was.
  tindex = std::move(table);
  return highest;
}

void save_index(const struct stat& st, int highest) {
  const std::string path = sys_path(TEXT_BLOCK_INDEX_FILE);
  // The index is written under a name of this process and then renamed, so a reader finds the old
  // file or the complete new one.
  const std::string work = path + "." + std::to_string(getpid());
  int fd = open(work.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return;
  std::string text = "qovd-idx " + std::to_string(highest) + " " + std::to_string(st.st_size) + " " +
                     std::to_string(st.st_ino) + " " + std::to_string(st.st_mtim.tv_sec) + " " +
                     std::to_string(st.st_mtim.tv_nsec) + "\n";
  for (int i = 0; i <= highest && static_cast<size_t>(i) < tindex.size(); i++)
    text += std::to_string(i) + " " + std::to_string(tindex[i].offset) + " " + std::to_string(tindex[i].length) +
            "\n";
  // A short write counts as a failure, and the work file is then removed.
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ok = close(fd) == 0 && ok;
  if (!ok || rename(work.c_str(), path.c_str()) != 0) unlink(work.c_str());
}

}  // namespace

void use_text_block_index_file() {
  text_index_hooks.load = load_index;
  text_index_hooks.save = save_index;
}

std::optional<std::string> get_text_block(int n, const std::optional<std::string>& sid) {
  return get_text_sid(n, sid ? sid->c_str() : nullptr);
}

void block_detail::print_block(int n, const std::optional<std::string>& sid, const char* signature, ...) {
  std::optional<std::string> text = get_text_block(n, sid);
  if (!text) return;
  // vfprintf takes its arguments as the text's conversions say, so a mismatch would read values of
  // the wrong type. An int and a text give the signature "ds".
  if (!printf_kinds_match(text->c_str(), signature)) {
    write_adm_syslog(3, "text block %d does not take the page's values (%s)", n, signature);
    return;
  }
  va_list ap;
  va_start(ap, signature);
  std::vfprintf(web.out, text->c_str(), ap);
  va_end(ap);
  web.answered = true;
}

void print_block_text(int n, const std::optional<std::string>& sid) {
  if (std::optional<std::string> text = get_text_block(n, sid)) out_text(*text);
}
