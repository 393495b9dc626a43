// UTF-8 for the whole program: validation, stepping through text one code
// point at a time, and replacement of ill-formed bytes. An ill-formed
// sequence is replaced subpart by subpart, each maximal subpart by one
// U+FFFD, as the WHATWG Encoding Standard's UTF-8 decoder does (and the
// Unicode Standard, chapter 3, recommends): "a\xE2\x82z" reads "a\uFFFDz".
// Every reader of outside text uses this one rule, so the same bytes read
// the same wherever they arrive.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::text {

inline constexpr char32_t kReplacementCharacter = U'\uFFFD';
inline constexpr std::string_view kReplacementBytes = "\xEF\xBF\xBD";

struct Step {
  char32_t code_point;  // U+FFFD for an ill-formed subpart
  std::size_t length;   // bytes taken, at least 1
  bool valid;           // false for an ill-formed subpart
};

// The character that starts at `offset` (< text.size()).
Step next(std::string_view text, std::size_t offset);

bool is_valid(std::string_view text);

// The text with each maximal subpart of an ill-formed sequence replaced by U+FFFD.
std::string replace_invalid(std::string_view text);

// Code points, ill-formed subparts decoded as U+FFFD.
std::u32string decode(std::string_view text);

// UTF-8 for a code point (a scalar value; surrogates are the caller's concern).
void append(std::string& out, char32_t code_point);
std::string encode(std::u32string_view code_points);

}  // namespace platform::text
