/*
 * Puts markup characters into entities, either in one returned string or piece by piece through
 * the buffered writer, whose waiting bytes go to out_write when it fills, is flushed or is
 * destroyed.
 */
#include "webfront/web_html.h"

#include <cstring>

#include "core/strutil.h"
#include "webfront/web_output.h"
#include "webfront/web_state.h"

std::string html(std::string_view text) { return escape_markup(std::string(text).c_str()); }

void html_escaped_writer::write(const char* text, size_t n) {
  for (size_t i = 0; i < n; i++) {
    const char* entity = text[i] == '<' ? "&lt;" : text[i] == '>' ? "&gt;" : text[i] == '&' ? "&amp;" : nullptr;
    if (entity) {
      std::memcpy(buf_ + used_, entity, std::strlen(entity));
      used_ += std::strlen(entity);
    } else {
      buf_[used_++] = text[i];
    }
    // Tested after each input byte, so at most 490 bytes wait before the next one and its entity,
    // 5 bytes at the longest, fits.
    if (used_ > 490) flush();
  }
}

void html_escaped_writer::flush() {
  out_write(buf_, used_);
  used_ = 0;
}
