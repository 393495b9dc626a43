// The cleaned tag never holds "/", "." or a blank, so a side copy cannot
// leave the data folder or hide; it has exactly as many characters as were
// taken (at most 40), and each is the tag's own character or "-".
#include <unicode/uchar.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/text/utf8.h"
#include "src/commands/cleaned_tag.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view tag(reinterpret_cast<const char*>(data), size);
  const std::string cleaned = zelkor::cleaned_tag(tag);
  if (!platform::text::is_valid(cleaned)) std::abort();

  std::size_t in = 0, out = 0, taken = 0;
  while (out < cleaned.size()) {
    if (in >= tag.size()) std::abort();  // more characters than the tag has
    const platform::text::Step original = platform::text::next(tag, in);
    const platform::text::Step kept = platform::text::next(cleaned, out);
    if (kept.code_point == '/' || kept.code_point == '.') std::abort();
    if (u_hasBinaryProperty(static_cast<UChar32>(kept.code_point), UCHAR_WHITE_SPACE)) std::abort();
    if (kept.code_point != '-' && (!original.valid || kept.code_point != original.code_point)) std::abort();
    in += original.length;
    out += kept.length;
    ++taken;
  }
  if (taken > 40) std::abort();
  // Fewer than 40 only when the tag had no more.
  if (taken < 40 && in != tag.size()) std::abort();
  return 0;
}
