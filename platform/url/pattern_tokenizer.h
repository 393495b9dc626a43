// URL Pattern tokenizer: splits a pattern text into tokens.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"

namespace platform::url::pattern {

enum class TokenType {
  Open,           // "{"
  Close,          // "}"
  Regexp,         // "(...)": the value is the text inside the parentheses
  Name,           // ":name": the value is the name
  Char,
  EscapedChar,    // "\x": the value is x
  OtherModifier,  // "?" or "+"
  Asterisk,       // "*"
  End,
  InvalidChar,    // only under the lenient policy
};

// Strict fails on the first malformed token; lenient turns it into an
// InvalidChar token and goes on.
enum class TokenizePolicy { Strict, Lenient };

struct Token {
  TokenType type = TokenType::End;
  std::size_t index = 0;  // code point index of the token in the input
  std::string value;      // UTF-8
};

Result<std::vector<Token>> tokenize(std::u32string_view input, TokenizePolicy policy);

}  // namespace platform::url::pattern
