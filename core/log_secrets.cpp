// Secret texts that hide inside other values (a camera password inside an
// image URL): traces and dumps show them as asterisks.
#include <algorithm>
#include <deque>
#include <string>

#include "core/log.h"

namespace {

// The newest secrets; a changed password leaves the old one here for a while,
// which only masks a little more.
constexpr size_t MAX_SECRET_TEXTS = 32;
std::deque<std::string> secret_texts;

}  // namespace

void note_secret_text(const std::string& text) {
  if (text.empty()) return;
  auto it = std::find(secret_texts.begin(), secret_texts.end(), text);
  if (it != secret_texts.end()) secret_texts.erase(it);
  secret_texts.push_back(text);
  if (secret_texts.size() > MAX_SECRET_TEXTS) secret_texts.pop_front();
}

void mask_secret_texts(char* bytes, size_t length) {
  if (!bytes) return;
  for (const std::string& secret : secret_texts) {
    const size_t n = secret.size();
    if (n > length) continue;
    for (size_t i = 0; i + n <= length;) {
      if (std::equal(secret.begin(), secret.end(), bytes + i)) {
        std::fill(bytes + i, bytes + i + n, '*');
        i += n;
      } else {
        i++;
      }
    }
  }
}

std::string mask_secret_texts(std::string text) {
  mask_secret_texts(text.data(), text.size());
  return text;
}
