#include "platform/acl/glob.h"

namespace platform::acl {

namespace {

// A byte that does not start or continue a valid sequence maps into the
// low-surrogate block, where no decoded code point can land.
constexpr char32_t stray_byte(unsigned char byte) { return 0xDC00 + byte; }

// Decodes the code point at `text[i]` and advances `i` past it.
char32_t next_code_point(std::string_view text, std::size_t& i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  std::size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if (lead < 0x80) {
    ++i;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    ++i;
    return stray_byte(lead);
  }
  if (i + length > text.size()) {
    ++i;
    return stray_byte(lead);
  }
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) {
      ++i;
      return stray_byte(lead);
    }
    value = (value << 6) | (next & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    ++i;
    return stray_byte(lead);
  }
  i += length;
  return value;
}

}  // namespace

std::u32string decode_label(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) out.push_back(next_code_point(text, i));
  return out;
}

Result<Glob> Glob::compile(std::string_view pattern) {
  const std::u32string chars = decode_label(pattern);
  Glob glob;
  glob.source_ = std::string(pattern);
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const char32_t c = chars[i];
    Token token{};
    if (c == U'*') {
      // Consecutive stars match what one star matches.
      if (!glob.tokens_.empty() && glob.tokens_.back().kind == Token::Kind::AnyRun) continue;
      token.kind = Token::Kind::AnyRun;
    } else if (c == U'?') {
      token.kind = Token::Kind::AnyOne;
    } else if (c == U'\\') {
      if (i + 1 == chars.size()) return error("glob pattern \"" + glob.source_ + "\" ends with an escape");
      token.kind = Token::Kind::Literal;
      token.literal = chars[++i];
    } else if (c == U'[') {
      token.kind = Token::Kind::Set;
      std::size_t j = i + 1;
      if (j < chars.size() && (chars[j] == U'!' || chars[j] == U'^')) {
        token.negated = true;
        ++j;
      }
      // A "]" first in the set is a member, not the end.
      bool first = true;
      for (; j < chars.size() && (first || chars[j] != U']'); first = false) {
        char32_t low = chars[j];
        if (low == U'\\' && j + 1 < chars.size()) low = chars[++j];
        ++j;
        char32_t high = low;
        if (j + 1 < chars.size() && chars[j] == U'-' && chars[j + 1] != U']') {
          high = chars[j + 1];
          if (high == U'\\' && j + 2 < chars.size()) high = chars[++j + 1];
          j += 2;
        }
        if (low > high) {
          return error("glob pattern \"" + glob.source_ + "\" has a range that runs backwards");
        }
        token.ranges.push_back({low, high});
      }
      if (j >= chars.size()) return error("glob pattern \"" + glob.source_ + "\" has an unclosed \"[\"");
      i = j;  // at the closing "]"
    } else {
      token.kind = Token::Kind::Literal;
      token.literal = c;
    }
    glob.tokens_.push_back(std::move(token));
  }
  return glob;
}

bool Glob::token_matches(const Token& token, char32_t c) const {
  switch (token.kind) {
    case Token::Kind::Literal:
      return token.literal == c;
    case Token::Kind::AnyOne:
      return true;
    case Token::Kind::Set: {
      bool in = false;
      for (const Range& range : token.ranges) in = in || (range.first <= c && c <= range.last);
      return in != token.negated;
    }
    case Token::Kind::AnyRun:
      break;
  }
  return false;
}

bool Glob::matches(std::string_view label) const {
  const std::u32string text = decode_label(label);
  // Every token but "*" takes exactly one character, so on a mismatch it is
  // enough to let the latest "*" swallow one more character and retry.
  std::size_t t = 0, p = 0;
  std::size_t star = tokens_.size(), resume = 0;
  while (t < text.size()) {
    if (p < tokens_.size() && tokens_[p].kind == Token::Kind::AnyRun) {
      star = p++;
      resume = t;
    } else if (p < tokens_.size() && token_matches(tokens_[p], text[t])) {
      ++p, ++t;
    } else if (star != tokens_.size()) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < tokens_.size() && tokens_[p].kind == Token::Kind::AnyRun) ++p;
  return p == tokens_.size();
}

}  // namespace platform::acl
