/*
 * Turns one component's pattern string into a list of Parts. The input is decoded to code points
 * and tokenised strictly. PatternParser then walks the tokens once, collecting literal characters
 * in pending_fixed_value_ and flushing them as one encoded FixedText part whenever a group or the
 * end arrives. A group comes from ":name", "(regexp)" or "*", optionally led by the prefix code
 * point, or from braces holding a text prefix and suffix, and any of them may carry a ?, * or +
 * modifier. Unnamed groups are numbered 0, 1, … in order, a repeated name fails the parse, and a
 * failure of the encode callback is returned.
 */
#include "platform/text/utf8.h"
#include "platform/url/pattern_parser.h"

#include <algorithm>

#include "platform/url/pattern_generate.h"
#include "platform/url/pattern_text.h"
#include "platform/url/pattern_tokenizer.h"

namespace platform::url::pattern {

// With pathname options this gives "[^\/]+?", a lazy run of characters other than '/'.
std::string segment_wildcard_regexp(const Options& options) {
  return "[^" + escape_regexp_string(options.delimiter_code_point) + "]+?";
}

namespace {

class PatternParser {
 public:
  PatternParser(std::vector<Token> tokens, const Options& options, const EncodingCallback& encode)
      : tokens_(std::move(tokens)),
        options_(options),
        encode_(encode),
        segment_wildcard_regexp_(segment_wildcard_regexp(options)) {}

  Result<std::vector<Part>> run();

 private:
  // Advances only on a match; the returned pointer stays valid as long as tokens_ is not changed.
  const Token* try_consume(TokenType type) {
    const Token& next = tokens_[index_];
    if (next.type != type) return nullptr;
    ++index_;
    return &next;
  }
  // After a group, '*' is a modifier rather than a wildcard.
  const Token* try_consume_modifier() {
    if (const Token* token = try_consume(TokenType::OtherModifier)) return token;
    return try_consume(TokenType::Asterisk);
  }
  // A '*' counts as a wildcard only when no name precedes it. In ":id*" the star is left for
  // try_consume_modifier, which turns it into ZeroOrMore.
  const Token* try_consume_regexp_or_wildcard(const Token* name_token) {
    const Token* token = try_consume(TokenType::Regexp);
    if (name_token == nullptr && token == nullptr) token = try_consume(TokenType::Asterisk);
    return token;
  }
  // Joins the values of Char and EscapedChar tokens until some other token appears.
  std::string consume_text() {
    std::string result;
    while (true) {
      const Token* token = try_consume(TokenType::Char);
      if (token == nullptr) token = try_consume(TokenType::EscapedChar);
      if (token == nullptr) break;
      result += token->value;
    }
    return result;
  }
  // The message gives the source index of the token where the expected one was missing.
  Result<void> consume_required(TokenType type, const char* what) {
    if (try_consume(type) != nullptr) return {};
    return error(std::string("expected ") + what + " at position " +
                 std::to_string(tokens_[index_].index));
  }

  Result<void> maybe_add_part_from_pending_fixed_value();
  Result<void> add_part(std::string prefix, const Token* name_token, const Token* regexp_or_wildcard,
                        std::string suffix, const Token* modifier_token);
  // FixedText parts have empty names, and add_part only checks groups, which always have a
  // non-empty name, so plain text never counts as a duplicate.
  bool is_duplicate_name(const std::string& name) const {
    return std::any_of(parts_.begin(), parts_.end(), [&](const Part& part) { return part.name == name; });
  }

  std::vector<Token> tokens_;
  // Both references point at arguments of parse_pattern_string, which keeps them alive while the
  // temporary parser runs.
  const Options& options_;
  const EncodingCallback& encode_;
  // Cached so add_part can tell a group that spells out the segment wildcard.
  std::string segment_wildcard_regexp_;
  std::vector<Part> parts_;
  // Raw text not yet encoded, which becomes one FixedText part when flushed.
  std::string pending_fixed_value_;
  std::size_t index_ = 0;
  std::size_t next_numeric_name_ = 0;
};

Result<void> PatternParser::maybe_add_part_from_pending_fixed_value() {
  if (pending_fixed_value_.empty()) return {};
  // Nothing is added when the pending text is empty, so two adjacent groups have no empty
  // FixedText between them.
  auto encoded = ZELKOR_TRY(encode_(pending_fixed_value_));
  pending_fixed_value_.clear();
  parts_.push_back(Part{PartType::FixedText, std::move(encoded), Modifier::None, {}, {}, {}});
  return {};
}

Result<void> PatternParser::add_part(std::string prefix, const Token* name_token,
                                     const Token* regexp_or_wildcard, std::string suffix,
                                     const Token* modifier_token) {
  // 1. The modifier.
  Modifier modifier = Modifier::None;
  if (modifier_token != nullptr) {
    if (modifier_token->value == "?") modifier = Modifier::Optional;
    else if (modifier_token->value == "*") modifier = Modifier::ZeroOrMore;
    else if (modifier_token->value == "+") modifier = Modifier::OneOrMore;
  }
  // 2. No group and no modifier: the text joins the pending fixed value.
  if (name_token == nullptr && regexp_or_wildcard == nullptr && modifier == Modifier::None) {
    pending_fixed_value_ += prefix;
    return {};
  }
  // Flushes the earlier text first so the parts stay in source order.
  if (auto done = maybe_add_part_from_pending_fixed_value(); !done) return done;
  // 3. No group but a modifier: a fixed-text part that carries it.
  if (name_token == nullptr && regexp_or_wildcard == nullptr) {
    // "{}?" produces no part.
    if (prefix.empty()) return {};
    auto encoded = ZELKOR_TRY(encode_(prefix));
    // Example: "{abc}?" becomes FixedText "abc" marked Optional.
    parts_.push_back(Part{PartType::FixedText, std::move(encoded), modifier, {}, {}, {}});
    return {};
  }
  // 4. The group's regexp, and its type.
  std::string regexp_value;
  if (regexp_or_wildcard == nullptr) regexp_value = segment_wildcard_regexp_;
  else if (regexp_or_wildcard->type == TokenType::Asterisk) regexp_value = kFullWildcardRegexp;
  else regexp_value = regexp_or_wildcard->value;
  PartType type = PartType::Regexp;
  // An explicit "(.*)" is typed the same as "*", and a regexp equal to the segment wildcard the
  // same as ":name". In both cases the value is cleared because the type carries it.
  if (regexp_value == segment_wildcard_regexp_) {
    type = PartType::SegmentWildcard;
    regexp_value.clear();
  } else if (regexp_value == kFullWildcardRegexp) {
    type = PartType::FullWildcard;
    regexp_value.clear();
  }
  // 5. Its name: the given one, or the next number.
  std::string name;
  if (name_token != nullptr) {
    name = name_token->value;
  } else if (regexp_or_wildcard != nullptr) {
    name = std::to_string(next_numeric_name_);
    ++next_numeric_name_;
  }
  // Numbered names can clash too: ":0" followed by "(x)" fails.
  if (is_duplicate_name(name)) return error("duplicate group name '" + name + "'");
  // 6. Encode the prefix and suffix and add the part.
  auto encoded_prefix = ZELKOR_TRY(encode_(prefix));
  auto encoded_suffix = ZELKOR_TRY(encode_(suffix));
  parts_.push_back(Part{type, std::move(regexp_value), modifier, std::move(name),
                        std::move(encoded_prefix), std::move(encoded_suffix)});
  return {};
}

Result<std::vector<Part>> PatternParser::run() {
  while (index_ < tokens_.size()) {
    // 1. A group, possibly with a one-character prefix: "/:name", "/(re)", "/*".
    const Token* char_token = try_consume(TokenType::Char);
    const Token* name_token = try_consume(TokenType::Name);
    const Token* regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
    if (name_token != nullptr || regexp_or_wildcard != nullptr) {
      // Under pathname options "/:id" keeps "/" as the group's prefix. Under hostname options the
      // prefix code point is "", so in "a.:x" the "." stays fixed text.
      std::string prefix = char_token != nullptr ? char_token->value : std::string();
      // Only the prefix code point travels with the group; anything else is fixed text.
      if (!prefix.empty() && prefix != options_.prefix_code_point) {
        pending_fixed_value_ += prefix;
        prefix.clear();
      }
      // The flush includes a character just moved out of the prefix.
      ZELKOR_TRY(maybe_add_part_from_pending_fixed_value());
      const Token* modifier_token = try_consume_modifier();
      // Outside braces the suffix is always empty.
      ZELKOR_TRY(add_part(std::move(prefix), name_token, regexp_or_wildcard, "", modifier_token));
      continue;
    }
    // 2. Fixed text.
    const Token* fixed_token = char_token;
    // A Char consumed in step 1 that no group followed is used here as text.
    if (fixed_token == nullptr) fixed_token = try_consume(TokenType::EscapedChar);
    if (fixed_token != nullptr) {
      pending_fixed_value_ += fixed_token->value;
      continue;
    }
    // 3. "{prefix group suffix}" with an optional modifier.
    if (try_consume(TokenType::Open) != nullptr) {
      std::string prefix = consume_text();
      const Token* inner_name = try_consume(TokenType::Name);
      const Token* inner_regexp = try_consume_regexp_or_wildcard(inner_name);
      std::string suffix = consume_text();
      ZELKOR_TRY(consume_required(TokenType::Close, "'}'"));
      const Token* modifier_token = try_consume_modifier();
      ZELKOR_TRY(add_part(std::move(prefix), inner_name, inner_regexp, std::move(suffix), modifier_token));
      continue;
    }
    // 4. Otherwise only the end may follow.
    ZELKOR_TRY(maybe_add_part_from_pending_fixed_value());
    ZELKOR_TRY(consume_required(TokenType::End, "end of pattern"));
  }
  return std::move(parts_);
}

}  // namespace

Result<std::vector<Part>> parse_pattern_string(std::string_view input, const Options& options,
                                               const EncodingCallback& encode) {
  // A tokenizer failure is returned before any parsing.
  auto tokens = ZELKOR_TRY(tokenize(text::decode(input), TokenizePolicy::Strict));
  return PatternParser(std::move(tokens), options, encode).run();
}

}  // namespace platform::url::pattern
