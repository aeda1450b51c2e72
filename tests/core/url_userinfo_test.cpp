// The user-info of a url: where the host begins behind it, and the url with
// it masked, as text and in place in a message's bytes.
#include "core/url_userinfo.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(UrlUserinfo, HostStartAndMaskedText) {
  struct Case {
    const char* url;
    const char* host;    // the url from its host on
    const char* masked;
  } cases[] = {
      {"xmlrpc_bin://127.0.0.1:2001", "127.0.0.1:2001", "xmlrpc_bin://127.0.0.1:2001"},
      {"xmlrpc_bin://user:pw@10.0.0.1:2001", "10.0.0.1:2001", "xmlrpc_bin://****@10.0.0.1:2001"},
      {"xmlrpc_bin://token@10.0.0.1:2001", "10.0.0.1:2001", "xmlrpc_bin://****@10.0.0.1:2001"},
      // A password holding '@', ':' or '/' is masked whole: up to the last '@'.
      {"xmlrpc_bin://u:p@s:s/w@h:1", "h:1", "xmlrpc_bin://****@h:1"},
      {"xmlrpc_bin://a b:c d@h:1", "h:1", "xmlrpc_bin://****@h:1"},
      {"xmlrpc_bin://@h:1", "h:1", "xmlrpc_bin://@h:1"},
      {"xmlrpc_bin:h:1", nullptr, "xmlrpc_bin:h:1"},
      {"", nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const std::string url = c.url;
    const size_t at = url_host_start(url);
    if (c.host)
      EXPECT_EQ(at == std::string::npos ? "(none)" : url.substr(at), c.host);
    else
      EXPECT_EQ(at, std::string::npos);
    EXPECT_EQ(mask_url_userinfo(url), c.masked);
  }
  // Every url of a text; a control character ends a url, and up to it
  // rather too much is masked than too little.
  EXPECT_EQ(mask_url_userinfo("x://a:b@h\tftp://c:d@e/f"), "x://****@h\tftp://****@e/f");
  EXPECT_EQ(mask_url_userinfo("x://host\n a@b"), "x://host\n a@b");
  EXPECT_EQ(mask_url_userinfo("x://a@b c@d"), "x://****@d");
}

TEST(UrlUserinfo, BytesAreMaskedInPlace) {
  // A BIN-RPC string parameter followed by the next one's length.
  std::string bytes("\0\0\0\x18xmlrpc_bin://u:pw@h:2001\0\0\0\x03\0\0\0\x02id", 38);
  mask_url_userinfo_bytes(bytes.data(), bytes.size());
  EXPECT_EQ(bytes, std::string("\0\0\0\x18xmlrpc_bin://****@h:2001\0\0\0\x03\0\0\0\x02id", 38));
  // Cut in the middle of a url: nothing beyond the end is touched.
  std::string cut = "xmlrpc_bin://u:pw@h";
  for (size_t n = 0; n <= cut.size(); n++) {
    std::string copy = cut;
    mask_url_userinfo_bytes(copy.data(), n);
    EXPECT_EQ(copy.substr(n), cut.substr(n)) << n;
  }
  mask_url_userinfo_bytes(nullptr, 5);
}

}  // namespace
