/*
 * Helpers for pattern names: read the first code point of UTF-8 text, and test whether a code
 * point may appear in a name.
 */
#include "platform/url/pattern_text.h"

#include <unicode/uchar.h>

#include "platform/text/utf8.h"

namespace platform::url::pattern {

char32_t first_code_point(std::string_view text) {
  return text.empty() ? platform::text::kReplacementCharacter : platform::text::next(text, 0).code_point;
}

bool is_valid_name_code_point(char32_t c, bool first) {
  if (c == U'$' || c == U'_') return true;
  const auto cp = static_cast<UChar32>(c);
  if (first) return u_hasBinaryProperty(cp, UCHAR_ID_START);
  // ZWNJ (U+200C) and ZWJ (U+200D) are accepted only after the first position.
  return c == 0x200C || c == 0x200D || u_hasBinaryProperty(cp, UCHAR_ID_CONTINUE);
}

}  // namespace platform::url::pattern
