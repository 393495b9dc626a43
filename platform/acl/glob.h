// Shell-style wildcard patterns for window and web-view labels: "*" matches
// any run of characters, "?" any one character, "[...]" one character of a
// set ("[!...]" or "[^...]" one character outside it, "a-z" a range), and
// "\" makes the next character literal. A pattern matches only the whole
// label. Characters are Unicode code points decoded from UTF-8; each
// ill-formed subpart (platform/text/utf8.h) is one character that stands
// for its own bytes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"

namespace platform::acl {

class Glob {
 public:
  // Fails on an unclosed "[", a range that runs backwards ("[z-a]") and a
  // "\" that ends the pattern.
  static Result<Glob> compile(std::string_view pattern);

  bool matches(std::string_view label) const;
  const std::string& source() const { return source_; }

 private:
  struct Range {
    char32_t first, last;
  };
  struct Token {
    enum class Kind { Literal, AnyOne, AnyRun, Set } kind;
    char32_t literal = 0;
    bool negated = false;
    std::vector<Range> ranges;
  };

  bool token_matches(const Token& token, char32_t c) const;

  std::string source_;
  std::vector<Token> tokens_;
};

// Decodes UTF-8 into code points; each maximal ill-formed subpart becomes one
// value above U+10FFFF that encodes its bytes.
std::u32string decode_label(std::string_view text);

}  // namespace platform::acl
