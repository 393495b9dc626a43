// Code point helpers shared by the URL Pattern files. The pattern algorithms
// walk code points (platform/text/utf8.h decodes and encodes them), while
// components and the URL parser use UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace platform::url::pattern {

// The first code point of a UTF-8 text, or U+FFFD for an empty or ill-formed one.
char32_t first_code_point(std::string_view text);

// ID_Start, "$" or "_" when first; ID_Continue, "$", ZWNJ or ZWJ otherwise.
bool is_valid_name_code_point(char32_t code_point, bool first);

inline bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

}  // namespace platform::url::pattern
