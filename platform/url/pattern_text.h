// Text helpers shared by the URL Pattern files: the pattern algorithms walk
// code points, while components and the URL parser use UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace platform::url::pattern {

// Decodes UTF-8; each ill-formed sequence becomes U+FFFD, as a conversion to
// a USVString would do.
std::u32string decode_utf8(std::string_view text);

void append_utf8(std::string& out, char32_t code_point);
std::string encode_utf8(std::u32string_view text);

// The first code point of a UTF-8 text, or U+FFFD for an empty or ill-formed one.
char32_t first_code_point(std::string_view text);

// ID_Start, "$" or "_" when first; ID_Continue, "$", ZWNJ or ZWJ otherwise.
bool is_valid_name_code_point(char32_t code_point, bool first);

inline bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

}  // namespace platform::url::pattern
