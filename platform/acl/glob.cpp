#include "platform/acl/glob.h"

#include "platform/text/utf8.h"

namespace platform::acl {

namespace {

// An ill-formed subpart packed into a value above every code point, so it
// matches only the same bytes and never falls inside a range of characters.
// A subpart is one to three bytes, and a lead byte is never 0, so subparts
// of different lengths pack to different values.
char32_t stray_subpart(std::string_view bytes) {
  char32_t packed = 0;
  for (unsigned char byte : bytes) packed = (packed << 8) | byte;
  return 0x1000000 | packed;
}

}  // namespace

std::u32string decode_label(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const platform::text::Step step = platform::text::next(text, i);
    out.push_back(step.valid ? step.code_point : stray_subpart(text.substr(i, step.length)));
    i += step.length;
  }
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
