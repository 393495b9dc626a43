// ECMAScript regular expression syntax (the "v" flag's grammar) read and
// rewritten into PCRE2 syntax with the same meaning. Shared by the files
// pattern_regexp_{syntax,escape,class}.cpp; see pattern_regexp.h for why.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"

namespace platform::url::pattern {

// A cursor over the code points of a regular expression source.
struct RegexpReader {
  std::u32string input;
  std::size_t pos = 0;
  // Groups and classes open around pos; deeper nesting is refused, which
  // keeps the recursive descent off the end of the stack (PCRE2 itself
  // refuses more than 250 nested parentheses).
  std::size_t depth = 0;
  static constexpr std::size_t kMaxDepth = 200;

  bool at_end() const { return pos >= input.size(); }
  char32_t peek(std::size_t ahead = 0) const {
    return pos + ahead < input.size() ? input[pos + ahead] : char32_t{0xFFFFFFFF};
  }
  bool eat(char32_t c) {
    if (peek() != c) return false;
    ++pos;
    return true;
  }
  bool eat(std::u32string_view text) {
    if (input.compare(pos, text.size(), text) != 0) return false;
    pos += text.size();
    return true;
  }
};

Error regexp_error(const RegexpReader& reader, std::string_view what);

// A set of code points (and, under "v", strings) built from a character
// class or a class escape. `items` is the inside of a PCRE2 bracket;
// `alternatives` are PCRE2 fragments that each match one code point.
struct ClassSet {
  std::string items;
  std::vector<std::string> alternatives;
  std::vector<std::u32string> strings;  // from \q{...}, two code points or more, or empty
  bool empty_string = false;

  bool may_contain_strings() const { return !strings.empty() || empty_string; }
};

// A PCRE2 fragment that matches one member of the set (or its complement).
std::string class_fragment(const ClassSet& set);
std::string negated_class_fragment(const ClassSet& set);

// Appends a code point as PCRE2 text, safe inside and outside brackets.
void append_pcre2_literal(std::string& out, char32_t c);
// Appends lo-hi to bracket items, leaving out the surrogate block, which
// never occurs in UTF-8.
void append_pcre2_range(std::string& items, char32_t lo, char32_t hi);

// After a backslash: one of f n r t v, cX, 0, xHH, uHHHH (a surrogate pair
// counts as one), u{H...}, or a syntax character or "/". Returns false
// (without moving) when the escape is none of these.
Result<bool> read_character_escape(RegexpReader& reader, char32_t& code_point);

// After a backslash, at one of d D s S w W p P: reads the class escape.
Result<ClassSet> read_class_escape(RegexpReader& reader);
bool at_class_escape(const RegexpReader& reader);

// After "[": reads the class up to its "]" and returns its PCRE2 fragment.
Result<std::string> read_character_class(RegexpReader& reader);

// The whole source, rewritten. Counts the capturing groups; slots[n - 1]
// is the PCRE2 group number of ECMAScript group n. Helper groups fill the
// other numbers, each followed by a callout (?C{N}) naming it: the match
// must fail there when the position equals where group N started.
struct TranslatedRegexp {
  std::string pcre2;
  std::size_t capture_count = 0;
  std::vector<std::size_t> slots;
};
Result<TranslatedRegexp> translate_regexp(std::string_view source);

}  // namespace platform::url::pattern
