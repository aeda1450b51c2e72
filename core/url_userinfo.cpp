#include "core/url_userinfo.h"

namespace {

constexpr std::string_view SCHEME_END = "://";

// The '@' that ends the user-info of the url whose "://" ends at `from`;
// npos when there is none.
size_t userinfo_end(std::string_view text, size_t from) {
  size_t at = std::string_view::npos;
  for (size_t i = from; i < text.size() && static_cast<unsigned char>(text[i]) >= 0x20; i++)
    if (text[i] == '@') at = i;
  return at;
}

// Calls mask(begin, end) for the user-info of every url in the text.
template <typename Mask>
void for_each_userinfo(std::string_view text, Mask mask) {
  for (size_t at = text.find(SCHEME_END); at != std::string_view::npos; at = text.find(SCHEME_END, at)) {
    const size_t begin = at + SCHEME_END.size();
    const size_t end = userinfo_end(text, begin);
    at = end == std::string_view::npos ? begin : end;
    if (end != std::string_view::npos && end > begin) mask(begin, end);
  }
}

}  // namespace

size_t url_host_start(std::string_view url) {
  const size_t at = url.find(SCHEME_END);
  if (at == std::string_view::npos) return at;
  const size_t begin = at + SCHEME_END.size();
  const size_t end = userinfo_end(url, begin);
  return end == std::string_view::npos ? begin : end + 1;
}

std::string mask_url_userinfo(std::string_view text) {
  std::string out;
  size_t copied = 0;
  for_each_userinfo(text, [&](size_t begin, size_t end) {
    out.append(text.substr(copied, begin - copied));
    out += URL_USERINFO_MASK;
    copied = end;
  });
  out.append(text.substr(copied));
  return out;
}

void mask_url_userinfo_bytes(char* bytes, size_t length) {
  if (!bytes) return;
  for_each_userinfo(std::string_view(bytes, length), [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; i++) bytes[i] = '*';
  });
}
