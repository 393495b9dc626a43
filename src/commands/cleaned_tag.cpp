/*
 * Builds a file-name-safe tag by walking the UTF-8 text one step at a time and keeping only
 * letters and numbers.
 */
#include "src/commands/cleaned_tag.h"

#include <unicode/uchar.h>

#include "platform/text/utf8.h"

namespace zelkor {

namespace {

constexpr std::size_t kTakenCharacters = 40;

bool is_alphanumeric(char32_t c) {
  const auto code_point = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(code_point, UCHAR_ALPHABETIC)) return true;
  const auto category = u_charType(code_point);
  return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
}

}  // namespace

std::string cleaned_tag(std::string_view tag) {
  std::string cleaned;
  std::size_t offset = 0;
  // The loop stops after 40 steps or at the end of the text. For example, "é/x" gives "é-x": the
  // two-byte é is copied whole, and the slash becomes one dash.
  for (std::size_t taken = 0; taken < kTakenCharacters && offset < tag.size(); ++taken) {
    const platform::text::Step step = platform::text::next(tag, offset);
    if (step.valid && is_alphanumeric(step.code_point))
      cleaned.append(tag.substr(offset, step.length));
    else
      cleaned.push_back('-');
    offset += step.length;
  }
  return cleaned;
}

}  // namespace zelkor
