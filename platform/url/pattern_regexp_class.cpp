// Character classes under the "v" flag: unions, ranges, nested classes,
// \q{...} strings, intersection (&&) and subtraction (--). PCRE2 10.42 has
// no set operations, so they become lookaheads before a one-code-point match.
#include <algorithm>

#include "platform/url/pattern_regexp_syntax.h"

namespace platform::url::pattern {
namespace {

// An unescaped one of these inside a class is refused by character().
constexpr std::u32string_view kSyntaxCharacters = U"()[]{}/-\\|";
// One of these directly followed by itself is refused, e.g. "!!"; a single one is a literal.
constexpr std::u32string_view kReservedDoublePunctuators = U"&!#$%*+,.:;<=>?@^`~";
// These may be escaped inside a class and then stand for themselves, e.g. "\&" gives "&".
constexpr std::u32string_view kReservedPunctuators = U"&-!#%,:;<=>@`~";

// One operand of a class: a single character (which may start a range) or a set.
struct Operand {
  // True for a lone character, which may start a range; otherwise `set` holds the operand.
  bool single = false;
  char32_t code_point = 0;
  ClassSet set;
};

// A single code point is stored as a one-element range in the PCRE2 item text.
void add_code_point(ClassSet& set, char32_t c) { append_pcre2_range(set.items, c, c); }

// Union: items and strings are joined, and the empty string is included if either side has it.
void merge(ClassSet& into, ClassSet&& from) {
  into.items += from.items;
  for (auto& alternative : from.alternatives) into.alternatives.push_back(std::move(alternative));
  for (auto& string : from.strings) into.strings.push_back(std::move(string));
  into.empty_string = into.empty_string || from.empty_string;
}

ClassSet from_operand(Operand&& operand) {
  if (!operand.single) return std::move(operand.set);
  ClassSet set;
  add_code_point(set, operand.code_point);
  return set;
}

// Reads through the shared RegexpReader, advancing its pos and counting nesting in its depth.
class ClassReader {
 public:
  explicit ClassReader(RegexpReader& reader) : r_(reader) {}

  // The inside of "[...]", up to (not including) the "]".
  Result<ClassSet> contents();

 private:
  Result<char32_t> character();
  Result<Operand> operand();
  Result<ClassSet> nested_class();
  Result<ClassSet> string_disjunction();
  Result<ClassSet> binary_operation(ClassSet first, bool intersection);

  RegexpReader& r_;
};

// A ClassSetCharacter: a plain character, or an escape of one.
Result<char32_t> ClassReader::character() {
  if (r_.at_end()) return regexp_error(r_, "unterminated character class");
  const char32_t c = r_.peek();
  if (c == U'\\') {
    ++r_.pos;
    const char32_t escaped = r_.peek();
    // Inside a class "\b" is backspace (U+0008), not a word boundary.
    if (escaped == U'b') {
      ++r_.pos;
      return char32_t{0x08};
    }
    if (kReservedPunctuators.find(escaped) != std::u32string_view::npos) {
      ++r_.pos;
      return escaped;
    }
    char32_t code_point = 0;
    auto read = ZELKOR_TRY(read_character_escape(r_, code_point));
    // An escape that is not a character escape fails, e.g. a back reference.
    if (!read) return regexp_error(r_, "invalid escape in character class");
    return code_point;
  }
  if (kSyntaxCharacters.find(c) != std::u32string_view::npos)
    return regexp_error(r_, "character class syntax character must be escaped");
  // Example: "!!" fails, while "!" alone is a literal.
  if (r_.peek(1) == c && kReservedDoublePunctuators.find(c) != std::u32string_view::npos)
    return regexp_error(r_, "reserved double punctuator in character class");
  ++r_.pos;
  return c;
}

Result<ClassSet> ClassReader::nested_class() {
  ++r_.pos;  // "["
  // Limits recursion through nested classes.
  if (++r_.depth > RegexpReader::kMaxDepth) return regexp_error(r_, "classes nested too deeply");
  const bool negated = r_.eat(U'^');
  auto inner = contents();
  if (!inner) return inner;
  if (!r_.eat(U']')) return regexp_error(r_, "unterminated character class");
  --r_.depth;
  if (!negated) return inner;
  // Negation cannot be applied to a set that may match multi-code-point strings, e.g. "[^\q{ab}]".
  if (inner->may_contain_strings()) return regexp_error(r_, "negated character class may contain strings");
  ClassSet set;
  // Kept as one alternative so the outer class treats it as a unit.
  set.alternatives.push_back(negated_class_fragment(*inner));
  return set;
}

// \q{abc|d|}: strings; a one-code-point string is a plain member.
Result<ClassSet> ClassReader::string_disjunction() {
  // Skips the "\q{" that operand() has already checked.
  r_.pos += 3;  // "\q{"
  ClassSet set;
  std::u32string current;
  while (true) {
    if (r_.at_end()) return regexp_error(r_, "unterminated \\q{...}");
    if (r_.peek() == U'|' || r_.peek() == U'}') {
      // Example: "\q{abc|d|}" gives the string "abc", the item d and the empty string.
      if (current.empty()) set.empty_string = true;
      else if (current.size() == 1) add_code_point(set, current.front());
      else set.strings.push_back(current);
      current.clear();
      if (r_.eat(U'}')) break;
      // Skips the '|' between strings.
      ++r_.pos;
      continue;
    }
    auto c = ZELKOR_TRY(character());
    current.push_back(c);
  }
  return set;
}

Result<Operand> ClassReader::operand() {
  Operand result;
  if (r_.peek() == U'[') {
    auto set = ZELKOR_TRY(nested_class());
    result.set = std::move(set);
    return result;
  }
  if (r_.peek() == U'\\' && r_.peek(1) == U'q' && r_.peek(2) == U'{') {
    auto set = ZELKOR_TRY(string_disjunction());
    result.set = std::move(set);
    return result;
  }
  // A class escape such as \d or \p{...} yields a set. Otherwise the backslash is stepped back
  // over so character() reads the whole escape.
  if (r_.peek() == U'\\') {
    ++r_.pos;
    if (at_class_escape(r_)) {
      auto set = ZELKOR_TRY(read_class_escape(r_));
      result.set = std::move(set);
      return result;
    }
    --r_.pos;
  }
  auto c = ZELKOR_TRY(character());
  result.single = true;
  result.code_point = c;
  return result;
}

// A && B && C or A -- B -- C, after A.
Result<ClassSet> ClassReader::binary_operation(ClassSet first, bool intersection) {
  const std::u32string_view op = intersection ? U"&&" : U"--";
  std::string lookaheads;
  while (r_.eat(op)) {
    // Refuses "&&&" after an intersection operator.
    if (intersection && r_.peek() == U'&') return regexp_error(r_, "invalid '&&&' in character class");
    auto next = ZELKOR_TRY(operand());
    const ClassSet set = from_operand(std::move(next));
    // Each later operand becomes a lookahead: (?=B) for intersection or (?!B) for subtraction. The
    // first operand's fragment then consumes the code point, so "[A--B--C]" gives
    // "(?:(?!B)(?!C)A)" with B, C and A as their fragments.
    lookaheads += (intersection ? "(?=" : "(?!") + class_fragment(set) + ")";
  }
  // Only ']' may end the chain: "A--B&&C" fails.
  if (r_.peek() != U']') return regexp_error(r_, "mixed operators in character class");
  ClassSet result;
  result.alternatives.push_back("(?:" + lookaheads + class_fragment(first) + ")");
  return result;
}

Result<ClassSet> ClassReader::contents() {
  ClassSet set;
  bool first = true;
  while (r_.peek() != U']') {
    if (r_.at_end()) return regexp_error(r_, "unterminated character class");
    // Once a union has begun, an operator is refused: "[ab--c]" fails.
    if (!first && (r_.input.compare(r_.pos, 2, U"&&") == 0 || r_.input.compare(r_.pos, 2, U"--") == 0))
      return regexp_error(r_, "mixed operators in character class");
    auto next = ZELKOR_TRY(operand());
    // A range: two single characters around one "-".
    if (next.single && r_.peek() == U'-' && r_.peek(1) != U'-') {
      ++r_.pos;
      auto high = ZELKOR_TRY(operand());
      // "[a-\d]" fails because a set cannot end a range.
      if (!high.single) return regexp_error(r_, "invalid character class range");
      // "[z-a]" fails.
      if (high.code_point < next.code_point) return regexp_error(r_, "character class range out of order");
      append_pcre2_range(set.items, next.code_point, high.code_point);
      first = false;
      continue;
    }
    // Only the first operand may start an operator chain, and that chain reads on up to ']'.
    if (first && (r_.input.compare(r_.pos, 2, U"&&") == 0 || r_.input.compare(r_.pos, 2, U"--") == 0)) {
      const bool intersection = r_.peek() == U'&';
      return binary_operation(from_operand(std::move(next)), intersection);
    }
    merge(set, from_operand(std::move(next)));
    first = false;
  }
  return set;
}

void append_string(std::string& out, const std::u32string& string) {
  for (char32_t c : string) {
    // A surrogate code point never occurs in valid UTF-8 text, so that string's alternative is
    // made to fail.
    if (c >= 0xD800 && c <= 0xDFFF) out += "(?!)";
    else append_pcre2_literal(out, c);
  }
}

}  // namespace

std::string class_fragment(const ClassSet& set) {
  std::vector<std::string> parts;
  // Longer strings first, as a "v" class tries them.
  std::vector<std::u32string> strings = set.strings;
  std::stable_sort(strings.begin(), strings.end(),
                   [](const std::u32string& a, const std::u32string& b) { return a.size() > b.size(); });
  for (const auto& string : strings) {
    std::string part;
    append_string(part, string);
    parts.push_back(std::move(part));
  }
  if (!set.items.empty()) parts.push_back("[" + set.items + "]");
  for (const auto& alternative : set.alternatives) parts.push_back(alternative);
  // The empty alternative goes last so every non-empty choice is tried first.
  if (set.empty_string) parts.emplace_back();
  // A set with nothing in it, as from "[]", never matches.
  if (parts.empty()) return "(?!)";
  // A single part needs no enclosing group.
  if (parts.size() == 1 && !set.empty_string) return parts.front();
  std::string out = "(?:";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += "|";
    out += parts[i];
  }
  return out + ")";
}

std::string negated_class_fragment(const ClassSet& set) {
  // With only items, PCRE2's own negated class serves. An empty set, as from "[^]", matches any
  // one code point, newline included.
  if (set.alternatives.empty() && set.strings.empty()) {
    if (set.items.empty()) return "(?s:.)";
    return "[^" + set.items + "]";
  }
  // Otherwise the fragment matches one code point at a place where the set does not match.
  return "(?:(?!" + class_fragment(set) + ")(?s:.))";
}

// Expects the "[" to have been consumed already; reads an optional '^', the contents and the
// closing ']'.
Result<std::string> read_character_class(RegexpReader& reader) {
  const bool negated = reader.eat(U'^');
  ClassReader classes(reader);
  auto set = ZELKOR_TRY(classes.contents());
  if (!reader.eat(U']')) return regexp_error(reader, "unterminated character class");
  if (!negated) return class_fragment(set);
  if (set.may_contain_strings()) return regexp_error(reader, "negated character class may contain strings");
  return negated_class_fragment(set);
}

}  // namespace platform::url::pattern
