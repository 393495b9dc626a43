// Stepping through UTF-8 text one code point at a time, ill-formed bytes
// included: each maximal subpart of an ill-formed sequence counts as one
// character, the way U+FFFD replacement in the Unicode Standard (chapter 3)
// and the WHATWG Encoding Standard count them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zelkor::utf8 {

struct Step {
  char32_t code_point;  // U+FFFD for an ill-formed subpart
  std::size_t length;   // bytes taken, at least 1
  bool valid;
};

// The character that starts at `offset` (< text.size()).
Step next(std::string_view text, std::size_t offset);

bool is_valid(std::string_view text);

// The text with each maximal subpart of an ill-formed sequence replaced by U+FFFD.
std::string replace_invalid(std::string_view text);

}  // namespace zelkor::utf8
