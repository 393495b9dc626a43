/*
 * Case-insensitive ASCII comparison and the "." and ".." segment tests for URL code, where "%2e"
 * in any case counts as a dot.
 */
#include "platform/url/chars.h"

namespace platform::url::chars {

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (to_lower(a[i]) != to_lower(b[i])) return false;
  }
  return true;
}

bool is_single_dot_segment(std::string_view s) {
  return s == "." || equals_ignoring_ascii_case(s, "%2e");
}

bool is_double_dot_segment(std::string_view s) {
  // Length picks the candidate spellings, e.g. ".%2E" has 4 bytes and matches ".%2e".
  switch (s.size()) {
    case 2: return s == "..";
    case 4: return equals_ignoring_ascii_case(s, ".%2e") || equals_ignoring_ascii_case(s, "%2e.");
    case 6: return equals_ignoring_ascii_case(s, "%2e%2e");
    default: return false;
  }
}

}  // namespace platform::url::chars
