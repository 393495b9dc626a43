#include "src/commands/utf8.h"

namespace zelkor::utf8 {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

// Well-formed sequences, Unicode Standard table 3-7:
//   00..7F | C2..DF 80..BF | E0 A0..BF 80..BF | E1..EC 80..BF 80..BF
//   ED 80..9F 80..BF | EE..EF 80..BF 80..BF | F0 90..BF 80..BF 80..BF
//   F1..F3 80..BF 80..BF 80..BF | F4 80..8F 80..BF 80..BF
// A lead byte that begins none of them is a subpart of its own; otherwise
// the subpart runs up to the first byte that cannot continue the sequence.
Step next(std::string_view text, std::size_t offset) {
  const auto lead = static_cast<unsigned char>(text[offset]);
  if (lead < 0x80) return {lead, 1, true};

  std::size_t continuations = 0;
  char32_t value = 0;
  unsigned char low = 0x80, high = 0xBF;  // range of the first continuation byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuations = 1;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    continuations = 2;
    value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    continuations = 3;
    value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return {U'\uFFFD', 1, false};
  }

  std::size_t length = 1;
  for (std::size_t i = 0; i < continuations; ++i, ++length) {
    if (offset + length >= text.size()) return {U'\uFFFD', length, false};
    const auto byte = static_cast<unsigned char>(text[offset + length]);
    if (byte < low || byte > high) return {U'\uFFFD', length, false};
    value = (value << 6) | (byte & 0x3F);
    low = 0x80;
    high = 0xBF;
  }
  return {value, length, true};
}

bool is_valid(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const Step step = next(text, i);
    if (!step.valid) return false;
    i += step.length;
  }
  return true;
}

std::string replace_invalid(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const Step step = next(text, i);
    if (step.valid)
      out.append(text.substr(i, step.length));
    else
      out.append(kReplacement);
    i += step.length;
  }
  return out;
}

}  // namespace zelkor::utf8
