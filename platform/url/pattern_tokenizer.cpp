/*
 * Splits a pattern, held as code points, into a list of Token values in one left-to-right pass.
 * run() reads the code point at index_ and picks a token type from it. For ':' and '(' it hands
 * off to name() and regexp(), which scan ahead with their own cursors. Every token goes through
 * add_token, which records index_ as the token's start, encodes the value back to UTF-8 and moves
 * index_ to the next position. Malformed input goes through tokenizing_error: the strict policy
 * stops with an error naming the position, and the lenient policy adds an InvalidChar token and
 * carries on. A successful run ends with one End token.
 */
#include "platform/text/utf8.h"
#include "platform/url/pattern_tokenizer.h"

#include "platform/url/pattern_text.h"

namespace platform::url::pattern {
namespace {

bool is_ascii(char32_t c) { return c < 0x80; }

class Tokenizer {
 public:
  Tokenizer(std::u32string_view input, TokenizePolicy policy) : input_(input), policy_(policy) {}

  Result<std::vector<Token>> run();

 private:
  // Reads the code point at position into code_point_ and moves next_index_
  // past it.
  void seek_and_get_next_code_point(std::size_t position) {
    // There is no bounds check here; every caller passes a position below input_.size().
    next_index_ = position;
    code_point_ = input_[next_index_];
    ++next_index_;
  }

  void add_token(TokenType type, std::size_t next_position, std::size_t value_position,
                 std::size_t value_length) {
    // The token's index is index_ at the time of the call, which is where the token starts. Its
    // value is the UTF-8 of input_ from value_position for value_length code points.
    tokens_.push_back(
        Token{type, index_, text::encode(input_.substr(value_position, value_length))});
    index_ = next_position;
  }
  void add_token(TokenType type, std::size_t next_position, std::size_t value_position) {
    add_token(type, next_position, value_position, next_position - value_position);
  }
  // A one-code-point token: the value is the code point just read. For example, '*' at index_ 3
  // gives the value "*" and moves index_ to 4.
  void add_token(TokenType type) { add_token(type, next_index_, index_); }

  // Returns false when the policy is strict and tokenizing must stop.
  bool tokenizing_error(std::size_t next_position, std::size_t value_position) {
    if (policy_ == TokenizePolicy::Strict) return false;
    // The InvalidChar value runs from value_position up to next_position, and index_ jumps to
    // next_position, so lenient tokenizing resumes there.
    add_token(TokenType::InvalidChar, next_position, value_position);
    return true;
  }

  Result<void> name();
  Result<void> regexp();

  std::u32string_view input_;
  TokenizePolicy policy_;
  std::vector<Token> tokens_;
  std::size_t index_ = 0;
  std::size_t next_index_ = 0;
  char32_t code_point_ = 0;
};

Error strict_error(const char* what, std::size_t at) {
  return error(std::string(what) + " at position " + std::to_string(at));
}

// ":" followed by a name.
Result<void> Tokenizer::name() {
  // 1. Read name code points after the colon.
  std::size_t name_position = next_index_;
  const std::size_t name_start = name_position;
  while (name_position < input_.size()) {
    seek_and_get_next_code_point(name_position);
    // first is true only for the code point right after the colon, which must be ID_Start rather
    // than ID_Continue.
    const bool first = name_position == name_start;
    if (!is_valid_name_code_point(code_point_, first)) break;
    // On the first invalid code point the loop breaks before this line, so name_position stays at
    // that code point's start. For example, ":foo/" gives name_start 1 and stops with
    // name_position 4 on "/".
    name_position = next_index_;
  }
  // 2. An empty name is an error.
  if (name_position <= name_start) {
    // Under the lenient policy this adds an InvalidChar token holding just ":", and tokenizing
    // resumes right after the colon.
    if (!tokenizing_error(name_start, index_)) return strict_error("missing group name", index_);
    return {};
  }
  // The next token starts where the name ended; for ":foo/", index_ becomes 4.
  add_token(TokenType::Name, name_position, name_start, name_position - name_start);
  return {};
}

// "(" up to its balancing ")": ASCII only, no capturing groups inside.
Result<void> Tokenizer::regexp() {
  // depth starts at 1 for the opening parenthesis that run() already consumed.
  std::size_t depth = 1;
  std::size_t regexp_position = next_index_;
  const std::size_t regexp_start = regexp_position;
  const char* problem = nullptr;
  while (regexp_position < input_.size()) {
    seek_and_get_next_code_point(regexp_position);
    // 1. Only ASCII, and no "?" right after the opening parenthesis.
    if (!is_ascii(code_point_)) {
      problem = "non-ASCII character in a regular expression group";
      break;
    }
    if (regexp_position == regexp_start && code_point_ == U'?') {
      problem = "regular expression group starts with '?'";
      break;
    }
    // 2. A backslash escapes the next (ASCII) code point.
    if (code_point_ == U'\\') {
      // The backslash is the last code point, so there is nothing to escape.
      if (regexp_position == input_.size() - 1) {
        problem = "regular expression group ends in a backslash";
        break;
      }
      seek_and_get_next_code_point(next_index_);
      if (!is_ascii(code_point_)) {
        problem = "non-ASCII character in a regular expression group";
        break;
      }
      regexp_position = next_index_;
      continue;
    }
    // 3. Balance parentheses; an inner group must be a non-capturing "(?".
    if (code_point_ == U')') {
      --depth;
      if (depth == 0) {
        // This is the position past the closing ')', which is not part of the value.
        regexp_position = next_index_;
        break;
      }
    } else if (code_point_ == U'(') {
      ++depth;
      // A '(' that is the last code point can never be balanced.
      if (regexp_position == input_.size() - 1) {
        problem = "unbalanced regular expression group";
        break;
      }
      const std::size_t temporary_position = next_index_;
      seek_and_get_next_code_point(next_index_);
      if (code_point_ != U'?') {
        problem = "capturing group inside a regular expression group";
        break;
      }
      // Rewinds so that the '?' is read as an ordinary code point on the next iteration.
      next_index_ = temporary_position;
    }
    regexp_position = next_index_;
  }
  // Reaching the end of the input with depth above zero means the closing ')' was never found.
  if (problem == nullptr && depth != 0) problem = "unbalanced regular expression group";
  // regexp_position is past the ')', so the text inside is regexp_position - regexp_start - 1 code
  // points long. For "()" that is 2 - 1 - 1 = 0.
  if (problem == nullptr && regexp_position - regexp_start - 1 == 0) problem = "empty regular expression group";
  if (problem != nullptr) {
    // Under the lenient policy the InvalidChar token is just "(", and tokenizing resumes inside
    // the group.
    if (!tokenizing_error(regexp_start, index_)) return strict_error(problem, index_);
    return {};
  }
  // For example, "(a)" gives regexp_start 1 and regexp_position 3, so the value is "a" and index_
  // becomes 3.
  add_token(TokenType::Regexp, regexp_position, regexp_start, regexp_position - regexp_start - 1);
  return {};
}

Result<std::vector<Token>> Tokenizer::run() {
  while (index_ < input_.size()) {
    seek_and_get_next_code_point(index_);
    switch (code_point_) {
      case U'*':
        add_token(TokenType::Asterisk);
        break;
      case U'+':
      case U'?':
        add_token(TokenType::OtherModifier);
        break;
      case U'\\': {
        // A backslash at the very end escapes nothing.
        if (index_ == input_.size() - 1) {
          // Under the lenient policy the lone backslash becomes an InvalidChar token.
          if (!tokenizing_error(next_index_, index_)) return strict_error("trailing backslash", index_);
          break;
        }
        const std::size_t escaped_index = next_index_;
        seek_and_get_next_code_point(next_index_);
        // The value is only the escaped code point, while the token's index stays at the
        // backslash. For example, "\a" gives the value "a" and sets index_ to 2.
        add_token(TokenType::EscapedChar, next_index_, escaped_index, next_index_ - escaped_index);
        break;
      }
      case U'{':
        add_token(TokenType::Open);
        break;
      case U'}':
        add_token(TokenType::Close);
        break;
      case U':':
        ZELKOR_TRY(name());
        break;
      case U'(':
        ZELKOR_TRY(regexp());
        break;
      default:
        add_token(TokenType::Char);
        break;
    }
  }
  // End has an empty value, and its index is the input length.
  add_token(TokenType::End, index_, index_);
  // tokens_ is moved out, so a Tokenizer yields its tokens once; tokenize() builds a fresh one for
  // each call.
  return std::move(tokens_);
}

}  // namespace

Result<std::vector<Token>> tokenize(std::u32string_view input, TokenizePolicy policy) {
  return Tokenizer(input, policy).run();
}

}  // namespace platform::url::pattern
