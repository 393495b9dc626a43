// Escapes of the ECMAScript regular expression grammar: character escapes,
// the class escapes \d \s \w and Unicode property escapes \p{...}.
#include <algorithm>
#include <iterator>
#include <cstdio>
#include <utility>

#include "platform/url/pattern_regexp_syntax.h"
#include "platform/url/pattern_text.h"

namespace platform::url::pattern {
namespace {

bool is_hex(char32_t c) { return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'f') || (c >= U'A' && c <= U'F'); }
// Test for an ECMAScript hex digit; peek() returns 0xFFFFFFFF past the end, which fails here, so
// escapes cut short by the end of input are rejected.
unsigned hex_value(char32_t c) {
  // Assumes is_hex(c) already holds; OR-ing 0x20 lowers an ASCII letter, so 'B' (0x42) becomes 'b'
  // (0x62) and gives 11.
  if (c <= U'9') return c - U'0';
  return (c | 0x20) - U'a' + 10;
}
// The characters that may follow a backslash to stand for themselves; '/' is also accepted, by
// read_character_escape.
bool is_syntax_character(char32_t c) { return std::u32string_view(U"^$\\.*+?()[]{}|").find(c) != std::u32string_view::npos; }
bool is_lead_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_trail_surrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Reads exactly `count` hex digits `offset` code points ahead; false when
// there are fewer.
bool read_hex(const RegexpReader& reader, std::size_t offset, int count, char32_t& value) {
  // On failure `value` keeps a partial result, so callers must check the return value before using
  // it.
  value = 0;
  for (int i = 0; i < count; ++i) {
    const char32_t c = reader.peek(offset + i);
    if (!is_hex(c)) return false;
    value = value * 16 + hex_value(c);
  }
  return true;
}

// ECMAScript's whitespace and line terminators (\s).
constexpr const char* kWhitespaceItems =
    "\\x{9}-\\x{d}\\x{20}\\x{a0}\\x{1680}\\x{2000}-\\x{200a}\\x{2028}\\x{2029}\\x{202f}\\x{205f}\\x{3000}"
    "\\x{feff}";

// General_Category values, long name to the short one PCRE2 knows.
constexpr std::pair<std::string_view, std::string_view> kCategoryNames[] = {
    {"Cased_Letter", "LC"}, {"Close_Punctuation", "Pe"}, {"Connector_Punctuation", "Pc"},
    {"Control", "Cc"}, {"cntrl", "Cc"}, {"Currency_Symbol", "Sc"}, {"Dash_Punctuation", "Pd"},
    {"Decimal_Number", "Nd"}, {"digit", "Nd"}, {"Enclosing_Mark", "Me"}, {"Final_Punctuation", "Pf"},
    {"Format", "Cf"}, {"Initial_Punctuation", "Pi"}, {"Letter", "L"}, {"Letter_Number", "Nl"},
    {"Line_Separator", "Zl"}, {"Lowercase_Letter", "Ll"}, {"Mark", "M"}, {"Combining_Mark", "M"},
    {"Math_Symbol", "Sm"}, {"Modifier_Letter", "Lm"}, {"Modifier_Symbol", "Sk"},
    {"Nonspacing_Mark", "Mn"}, {"Number", "N"}, {"Open_Punctuation", "Ps"}, {"Other", "C"},
    {"Other_Letter", "Lo"}, {"Other_Number", "No"}, {"Other_Punctuation", "Po"},
    {"Other_Symbol", "So"}, {"Paragraph_Separator", "Zp"}, {"Private_Use", "Co"},
    {"Punctuation", "P"}, {"punct", "P"}, {"Separator", "Z"}, {"Space_Separator", "Zs"},
    {"Spacing_Mark", "Mc"}, {"Surrogate", "Cs"}, {"Symbol", "S"}, {"Titlecase_Letter", "Lt"},
    {"Unassigned", "Cn"}, {"Uppercase_Letter", "Lu"},
};
// Short names are accepted as given and are checked before the long names.
constexpr std::string_view kCategoryShortNames[] = {
    "C", "Cc", "Cf", "Cn", "Co", "Cs", "L", "LC", "Ll", "Lm", "Lo", "Lt", "Lu", "M", "Mc", "Me", "Mn", "N", "Nd",
    "Nl", "No", "P", "Pc", "Pd", "Pe", "Pf", "Pi", "Po", "Ps", "S", "Sc", "Sk", "Sm", "So", "Z", "Zl", "Zp", "Zs"};

// Binary properties ECMAScript names, long and short; PCRE2 takes either.
constexpr std::string_view kBinaryProperties[] = {
    "ASCII_Hex_Digit", "AHex", "Alphabetic", "Alpha", "Bidi_Control", "Bidi_C", "Bidi_Mirrored", "Bidi_M",
    "Case_Ignorable", "CI", "Cased", "Changes_When_Casefolded", "CWCF", "Changes_When_Casemapped", "CWCM",
    "Changes_When_Lowercased", "CWL", "Changes_When_NFKC_Casefolded", "CWKCF", "Changes_When_Titlecased", "CWT",
    "Changes_When_Uppercased", "CWU", "Dash", "Default_Ignorable_Code_Point", "DI", "Deprecated", "Dep",
    "Diacritic", "Dia", "Emoji", "Emoji_Component", "EComp", "Emoji_Modifier", "EMod", "Emoji_Modifier_Base",
    "EBase", "Emoji_Presentation", "EPres", "Extended_Pictographic", "ExtPict", "Extender", "Ext",
    "Grapheme_Base", "Gr_Base", "Grapheme_Extend", "Gr_Ext", "Hex_Digit", "Hex", "IDS_Binary_Operator", "IDSB",
    "IDS_Trinary_Operator", "IDST", "ID_Continue", "IDC", "ID_Start", "IDS", "Ideographic", "Ideo",
    "Join_Control", "Join_C", "Logical_Order_Exception", "LOE", "Lowercase", "Lower", "Math",
    "Noncharacter_Code_Point", "NChar", "Pattern_Syntax", "Pat_Syn", "Pattern_White_Space", "Pat_WS",
    "Quotation_Mark", "QMark", "Radical", "Regional_Indicator", "RI", "Sentence_Terminal", "STerm",
    "Soft_Dotted", "SD", "Terminal_Punctuation", "Term", "Unified_Ideograph", "UIdeo", "Uppercase", "Upper",
    "Variation_Selector", "VS", "White_Space", "space", "XID_Continue", "XIDC", "XID_Start", "XIDS",
    "ASCII", "Any", "Assigned", "Basic_Emoji", "Emoji_Keycap_Sequence", "RGI_Emoji", "RGI_Emoji_Flag_Sequence",
    "RGI_Emoji_Tag_Sequence"};

template <std::size_t N>
bool contains(const std::string_view (&list)[N], std::string_view name) {
  // Exact, case-sensitive match against the table.
  return std::find(std::begin(list), std::end(list), name) != std::end(list);
}

// Maps a category given in long or short form to its short name, e.g. "digit" gives "Nd" and "Lu"
// gives "Lu"; an empty result means unknown, and callers treat it as an error.
std::string category_short_name(std::string_view value) {
  if (contains(kCategoryShortNames, value)) return std::string(value);
  for (const auto& [long_name, short_name] : kCategoryNames) {
    if (long_name == value) return std::string(short_name);
  }
  return {};
}

// \p{...} or \P{...}, the reader after the letter.
Result<ClassSet> read_property_escape(RegexpReader& reader, bool negated) {
  // The brace is required; a bare "\p" is an error.
  if (!reader.eat(U'{')) return regexp_error(reader, "expected '{' after \\p");
  std::string name, value;
  bool has_value = false;
  // Collects the name and an optional value split at the first '='. A second '=' or any non-word
  // character is an error. The loop stops at '}' or at the end of input.
  while (!reader.at_end() && reader.peek() != U'}') {
    const char32_t c = reader.peek();
    const bool word = (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || is_ascii_digit(c) || c == U'_';
    if (c == U'=' && !has_value) {
      has_value = true;
    } else if (word) {
      (has_value ? value : name).push_back(static_cast<char>(c));
    } else {
      return regexp_error(reader, "invalid Unicode property name");
    }
    ++reader.pos;
  }
  // A missing '}' also covers input that ended inside the braces; "\p{=x}" and "\p{gc=}" fail here
  // as well.
  if (!reader.eat(U'}') || name.empty() || (has_value && value.empty()))
    return regexp_error(reader, "invalid Unicode property escape");
  std::string pcre2;  // the PCRE2 property name
  if (has_value) {
    // Only General_Category values are checked here; Script and Script_Extensions values are
    // passed on unchecked, with a "sc:" or "scx:" prefix.
    if (name == "General_Category" || name == "gc") pcre2 = category_short_name(value);
    else if (name == "Script" || name == "sc") pcre2 = "sc:" + value;
    else if (name == "Script_Extensions" || name == "scx") pcre2 = "scx:" + value;
    if (pcre2.empty()) return regexp_error(reader, "unknown Unicode property");
  } else if (std::string category = category_short_name(name); !category.empty()) {
    pcre2 = category;
  } else if (contains(kBinaryProperties, name)) {
    pcre2 = name;
  } else {
    return regexp_error(reader, "unknown Unicode property");
  }
  // Properties of strings (emoji sequences) are not supported by PCRE2.
  if (pcre2 == "Basic_Emoji" || pcre2.rfind("RGI_", 0) == 0 || pcre2 == "Emoji_Keycap_Sequence")
    return regexp_error(reader, "Unicode properties of strings are not supported");
  ClassSet set;
  // PCRE2 lacks Any and Assigned, and spells ASCII as a range.
  if (pcre2 == "Any") {
    // Negated Any leaves items and alternatives empty: a set with no members.
    if (!negated) set.items = "\\x{0}-\\x{10ffff}";
  } else if (pcre2 == "ASCII") {
    set.items = negated ? "\\x{80}-\\x{10ffff}" : "\\x{0}-\\x{7f}";
  } else if (pcre2 == "Assigned") {
    // Assigned is the complement of Unassigned (Cn), so the two forms swap \p and \P.
    set.items = negated ? "\\p{Cn}" : "\\P{Cn}";
  } else {
    set.items = (negated ? "\\P{" : "\\p{") + pcre2 + "}";
  }
  return set;
}

}  // namespace

Error regexp_error(const RegexpReader& reader, std::string_view what) {
  // The offset is reader.pos, counted in code points of the decoded source, not in bytes.
  return error("invalid regular expression: " + std::string(what) + " at offset " + std::to_string(reader.pos));
}

void append_pcre2_literal(std::string& out, char32_t c) {
  // Only ASCII letters and digits are written raw. Every other code point becomes "\x{hex}", e.g.
  // '.' becomes "\x{2e}", so no metacharacter reaches PCRE2 unescaped, inside brackets or out. The
  // 16-byte buffer holds the longest form, "\x{ffffffff}".
  const bool alnum = (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || is_ascii_digit(c);
  if (alnum) {
    out.push_back(static_cast<char>(c));
    return;
  }
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "\\x{%x}", static_cast<unsigned>(c));
  out += buffer;
}

void append_pcre2_range(std::string& items, char32_t lo, char32_t hi) {
  // Surrogate endpoints are moved just past the block (lo) or just before it (hi). A range lying
  // wholly inside, like D800-DFFF, becomes E000-D7FF and is dropped on the next line.
  if (lo >= 0xD800 && lo <= 0xDFFF) lo = 0xE000;
  if (hi >= 0xD800 && hi <= 0xDFFF) hi = 0xD7FF;
  if (lo > hi) return;
  // A range across the surrogate block is split around it.
  if (lo < 0xD800 && hi > 0xDFFF) {
    append_pcre2_range(items, lo, 0xD7FF);
    append_pcre2_range(items, 0xE000, hi);
    return;
  }
  // A one-code-point range is written without a '-'.
  append_pcre2_literal(items, lo);
  if (hi != lo) {
    items.push_back('-');
    append_pcre2_literal(items, hi);
  }
}

Result<bool> read_character_escape(RegexpReader& reader, char32_t& code_point) {
  // The reader sits on the letter after the backslash. On success pos ends past the whole escape;
  // a non-character escape returns false with pos unchanged.
  const char32_t c = reader.peek();
  switch (c) {
    case U'f': code_point = 0x0C; break;
    case U'n': code_point = 0x0A; break;
    case U'r': code_point = 0x0D; break;
    case U't': code_point = 0x09; break;
    case U'v': code_point = 0x0B; break;
    case U'c': {
      const char32_t letter = reader.peek(1);
      if (!((letter >= U'a' && letter <= U'z') || (letter >= U'A' && letter <= U'Z')))
        return regexp_error(reader, "invalid \\c escape");
      // Upper and lower case give the same control code: 'J' (0x4A) and 'j' (0x6A) both give 10.
      code_point = letter % 32;
      // Consumes 'c' and the letter and returns early, skipping the shared ++pos at the end.
      reader.pos += 2;
      return true;
    }
    case U'0':
      // "\0" followed by a digit, as in "\01", is refused rather than read as an octal or decimal
      // escape.
      if (is_ascii_digit(reader.peek(1))) return regexp_error(reader, "invalid decimal escape");
      code_point = 0;
      break;
    case U'x':
      // Exactly two hex digits after 'x'; pos then moves over 'x' and both digits.
      if (!read_hex(reader, 1, 2, code_point)) return regexp_error(reader, "invalid \\x escape");
      reader.pos += 3;
      return true;
    case U'u': {
      // Any number of hex digits is allowed. The value is checked after each digit, so leading
      // zeros pass but the value never grows past 0x10FFFF. For "u{1F600}" the '}' is at offset 7
      // and pos advances 8.
      if (reader.peek(1) == U'{') {
        std::size_t offset = 2;
        char32_t value = 0;
        while (is_hex(reader.peek(offset))) {
          value = value * 16 + hex_value(reader.peek(offset));
          if (value > 0x10FFFF) return regexp_error(reader, "\\u{...} escape out of range");
          ++offset;
        }
        if (offset == 2 || reader.peek(offset) != U'}') return regexp_error(reader, "invalid \\u{...} escape");
        code_point = value;
        reader.pos += offset + 1;
        return true;
      }
      if (!read_hex(reader, 1, 4, code_point)) return regexp_error(reader, "invalid \\u escape");
      // Skips 'u' and its four digits, so peek() below looks at the text after the escape.
      reader.pos += 5;
      // \uD83D\uDEB2: a surrogate pair stands for one code point.
      char32_t trail = 0;
      if (is_lead_surrogate(code_point) && reader.peek() == U'\\' && reader.peek(1) == U'u' &&
          read_hex(reader, 2, 4, trail) && is_trail_surrogate(trail)) {
        code_point = 0x10000 + ((code_point - 0xD800) << 10) + (trail - 0xDC00);
        reader.pos += 6;
      }
      return true;
    }
    default:
      // Other letters and characters are not identity escapes here, so "\a" or "\-" returns false
      // and the caller decides.
      if (!is_syntax_character(c) && c != U'/') return false;
      code_point = c;
      break;
  }
  // Shared step for the one-character escapes: consumes the escape letter or character.
  ++reader.pos;
  return true;
}

bool at_class_escape(const RegexpReader& reader) {
  // Past the end peek() returns 0xFFFFFFFF, which is not in the list, so the result is false.
  return std::u32string_view(U"dDsSwWpP").find(reader.peek()) != std::u32string_view::npos;
}

Result<ClassSet> read_class_escape(RegexpReader& reader) {
  const char32_t letter = reader.peek();
  // The letter is consumed first, so read_property_escape starts at the '{' and an error reported
  // below points one past the letter.
  ++reader.pos;
  ClassSet set;
  switch (letter) {
    // Without PCRE2_UCP \d is ASCII-only, as in ECMAScript. \w is spelt out
    // so that under "i" case folding reaches it as it does in ECMAScript
    // (U+017F and U+212A fold to "s" and "k").
    case U'd': set.items = "\\d"; break;
    case U'D': set.items = "\\D"; break;
    case U'w': set.items = "0-9A-Z_a-z"; break;
    // The negated forms are kept as whole bracket fragments in alternatives, since items only hold
    // members of a single positive bracket.
    case U'W': set.alternatives.emplace_back("[^0-9A-Z_a-z]"); break;
    case U's': set.items = kWhitespaceItems; break;
    case U'S': set.alternatives.push_back(std::string("[^") + kWhitespaceItems + "]"); break;
    case U'p': return read_property_escape(reader, false);
    case U'P': return read_property_escape(reader, true);
    default: return regexp_error(reader, "not a class escape");
  }
  return set;
}

}  // namespace platform::url::pattern
