// Percent-encode sets and percent-decoding.
#include <array>

#include "platform/url/chars.h"
#include "platform/url/percent_encode.h"

namespace platform::url {

namespace {

using Table = std::array<bool, 128>;

// Copies t and marks each byte of extra. All the extras used below are ASCII, so they fit the
// 128-entry table.
constexpr Table with(Table t, std::string_view extra) {
  for (const char c : extra) t[static_cast<unsigned char>(c)] = true;
  return t;
}

// Marks 0x00-0x1F and 0x7F. Bytes from 0x80 up lie outside the table and are encoded by
// percent_encode_append directly.
constexpr Table c0_control_table() {
  Table t{};
  for (int c = 0; c < 0x20; ++c) t[c] = true;
  t[0x7F] = true;  // everything above U+007E is encoded, DEL included
  return t;
}

// Each set is built from an earlier one, so every set encodes at least what its base encodes.
constexpr Table kC0Control = c0_control_table();
constexpr Table kFragment = with(kC0Control, " \"<>`");
constexpr Table kQuery = with(kC0Control, " \"#<>");
constexpr Table kSpecialQuery = with(kQuery, "'");
constexpr Table kPath = with(kQuery, "?^`{}");
constexpr Table kUserinfo = with(kPath, "/:;=@[\\]|");
constexpr Table kComponent = with(kUserinfo, "$%&+,");
constexpr Table kFormUrlencoded = with(kComponent, "!'()~");

constexpr const Table& table(PercentEncodeSet set) {
  switch (set) {
    case PercentEncodeSet::C0Control: return kC0Control;
    case PercentEncodeSet::Fragment: return kFragment;
    case PercentEncodeSet::Query: return kQuery;
    case PercentEncodeSet::SpecialQuery: return kSpecialQuery;
    case PercentEncodeSet::Path: return kPath;
    case PercentEncodeSet::Userinfo: return kUserinfo;
    case PercentEncodeSet::Component: return kComponent;
    case PercentEncodeSet::FormUrlencoded: return kFormUrlencoded;
  }
  // Reached only for a value outside the enumerators, and it falls back to the smallest set.
  return kC0Control;
}

constexpr char kHexDigits[] = "0123456789ABCDEF";

}  // namespace

void percent_encode_append(std::string& out, std::string_view input, PercentEncodeSet set,
                           bool space_as_plus) {
  const Table& t = table(set);
  for (const char ch : input) {
    const auto byte = static_cast<unsigned char>(ch);
    // This is tested before the table, so a space becomes "+" even in sets that mark it.
    if (space_as_plus && byte == ' ') {
      out += '+';
    } else if (byte >= 0x80 || t[byte]) {
      out += '%';
      out += kHexDigits[byte >> 4];
      // Writes the high nibble, then the low one: the byte 0xE9 becomes "%E9".
      out += kHexDigits[byte & 0xF];
    } else {
      out += ch;
    }
  }
}

void percent_encode_append(std::string& out, char byte, PercentEncodeSet set) {
  // Uses the default space_as_plus of false.
  percent_encode_append(out, std::string_view(&byte, 1), set);
}

std::string percent_encode(std::string_view input, PercentEncodeSet set, bool space_as_plus) {
  std::string out;
  out.reserve(input.size());
  percent_encode_append(out, input, set, space_as_plus);
  return out;
}

std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    // Both hex digits must be present and valid; a "%4" at the end, or "%zz", is copied unchanged.
    if (input[i] == '%' && i + 2 < input.size() && chars::is_hex(input[i + 1]) &&
        chars::is_hex(input[i + 2])) {
      // For example, "%41" gives 4 * 16 + 1 = 65, the byte 'A'.
      out += static_cast<char>(chars::hex_value(input[i + 1]) * 16 + chars::hex_value(input[i + 2]));
      // Together with the loop's ++i, this skips all three characters of the escape.
      i += 2;
    } else {
      out += input[i];
    }
  }
  return out;
}

}  // namespace platform::url
