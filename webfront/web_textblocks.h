// The text blocks of qovd.inc as the front end reads them: with the session
// id put in for "<!SID!>", through a block index kept in /tmp/qovd.inc.idx
// between requests, and printed as printf formats only when their
// conversions take the values the page gives.
#pragma once
#include <optional>
#include <string>
#include <type_traits>

inline constexpr const char* TEXT_BLOCK_INDEX_FILE = "/tmp/qovd.inc.idx";

// Installs the index file as the core reader's index store.
void use_text_block_index_file();

// Block n with every "<!SID!>" replaced by the sid (removed without one).
std::optional<std::string> get_text_block(int n, const std::optional<std::string>& sid);

namespace block_detail {
constexpr char kind_of(int) { return 'd'; }
constexpr char kind_of(const char*) { return 's'; }
void print_block(int n, const std::optional<std::string>& sid, const char* signature, ...);
}  // namespace block_detail

// Prints block n as a format with the values (ints and texts); a missing block,
// or one whose conversions do not take the values, prints nothing.
template <class... A>
void print_block(int n, const std::optional<std::string>& sid, A... args) {
  static_assert((... && (std::is_same_v<A, int> || std::is_same_v<A, const char*>)), "blocks take ints and texts");
  const char signature[] = {block_detail::kind_of(args)..., '\0'};
  block_detail::print_block(n, sid, signature, args...);
}
// Prints block n as it stands (not a format).
void print_block_text(int n, const std::optional<std::string>& sid);
