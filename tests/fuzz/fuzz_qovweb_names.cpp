// The file browser's name handling and the Alpha2 editor's command parser on
// any input: encoded paths hold only their safe bytes, names order
// consistently, commands become only known command texts.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "webfront/web_alpha2.h"
#include "webfront/web_files.h"
#include "webfront/web_html.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t cut = input.find('\n');
  const std::string a = input.substr(0, cut);
  const std::string b = cut == std::string::npos ? std::string() : input.substr(cut + 1);

  const std::string enc = encode_url_path(input);
  for (char c : enc)
    if (!std::isalnum(static_cast<unsigned char>(c)) && !std::strchr("~_-.+%", c)) std::abort();
  const std::string h = html(input);
  if (h.find_first_of("<>\"'") != std::string::npos) std::abort();
  if ((compare_numeric_names(a, b) < 0) != (compare_numeric_names(b, a) > 0)) std::abort();

  const std::string text = alpha2_command_text(a, b);
  if (!text.empty() && text.rfind("CMD_CREATE_XMLDEVICE:", 0) != 0 && text.rfind("CMD_CONNECT_XMLDEVICE:", 0) != 0 &&
      text.rfind("CMD_DELETE_XMLDEVICE:", 0) != 0)
    std::abort();
  if (text.find_first_of("<>") != std::string::npos) std::abort();
  (void)alpha2_change_document(text);
  return 0;
}
