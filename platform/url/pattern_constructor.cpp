// The constructor-string parser: splits "https://:user@*.example.com/p?q#h"
// into components, over the tokens of the lenient tokenizer.
#include "platform/text/utf8.h"
#include "platform/url/pattern_canonicalize.h"
#include "platform/url/pattern_component.h"
#include "platform/url/pattern_text.h"
#include "platform/url/pattern_tokenizer.h"
#include "platform/url/url_pattern.h"

namespace platform::url {
namespace {

using pattern::Token;
using pattern::TokenType;

// The components the constructor string splits into, plus Init before a protocol is found,
// Authority while it is still unknown whether credentials come before the host, and Done.
enum class ParseState { Init, Protocol, Authority, Username, Password, Hostname, Port, Pathname, Search, Hash, Done };

// Walks the token list once, moving between states on literal delimiters and recording each
// component's text when its state ends; a state may rewind to the start of its component and read
// it again under a more specific state.
class ConstructorStringParser {
 public:
  ConstructorStringParser(std::u32string input, std::vector<Token> tokens)
      : input_(std::move(input)), tokens_(std::move(tokens)) {}

  Result<UrlPatternInit> run();

 private:
  // An index past the end yields the last token, so lookahead near the end of the input stays in
  // range.
  const Token& safe_token(std::size_t index) const {
    return index < tokens_.size() ? tokens_[index] : tokens_.back();
  }
  // A token that is this literal text and not pattern syntax.
  bool is_non_special_pattern_char(std::size_t index, std::string_view value) const {
    // Only literal characters count as delimiters: a ":" that begins a named group, or a "?"
    // modifier, does not match here.
    const Token& token = safe_token(index);
    if (token.value != value) return false;
    return token.type == TokenType::Char || token.type == TokenType::EscapedChar ||
           token.type == TokenType::InvalidChar;
  }
  bool is_protocol_suffix() const { return is_non_special_pattern_char(token_index_, ":"); }
  bool next_is_authority_slashes() const {
    return is_non_special_pattern_char(token_index_ + 1, "/") && is_non_special_pattern_char(token_index_ + 2, "/");
  }
  bool is_identity_terminator() const { return is_non_special_pattern_char(token_index_, "@"); }
  bool is_password_prefix() const { return is_non_special_pattern_char(token_index_, ":"); }
  bool is_port_prefix() const { return is_non_special_pattern_char(token_index_, ":"); }
  bool is_pathname_start() const { return is_non_special_pattern_char(token_index_, "/"); }
  bool is_search_prefix() const;
  bool is_hash_prefix() const { return is_non_special_pattern_char(token_index_, "#"); }
  // Groups are found by token type, not text, so an escaped "\{" does not open one.
  bool is_group_open() const { return tokens_[token_index_].type == TokenType::Open; }
  bool is_group_close() const { return tokens_[token_index_].type == TokenType::Close; }
  bool is_ipv6_open() const { return is_non_special_pattern_char(token_index_, "["); }
  bool is_ipv6_close() const { return is_non_special_pattern_char(token_index_, "]"); }

  // With the increment at 0 the loop does not advance, so the token at component_start_ is read
  // again under the new state.
  void rewind() {
    token_index_ = component_start_;
    token_increment_ = 0;
  }
  void rewind_and_set_state(ParseState state) {
    rewind();
    state_ = state;
  }
  // Token indexes are code-point offsets into input_, so the slice is taken on the decoded text
  // and encoded back to UTF-8.
  std::string make_component_string() const {
    const std::size_t start = safe_token(component_start_).index;
    const std::size_t end = tokens_[token_index_].index;
    return text::encode(std::u32string_view(input_).substr(start, end - start));
  }
  // Init, Authority and Done have no field, so leaving them records nothing.
  std::optional<std::string>* field(ParseState state);
  void change_state(ParseState new_state, std::size_t skip);
  Result<void> compute_protocol_matches_special_scheme();

  std::u32string input_;
  std::vector<Token> tokens_;
  // Fields stay unset where the text never reached that component; change_state fills some of them
  // with defaults.
  UrlPatternInit result_;
  // Index of the first token of the component being read.
  std::size_t component_start_ = 0;
  std::size_t token_index_ = 0;
  // How far the loop advances after the current token; change_state and rewind set it to 0 because
  // they have already placed token_index_.
  std::size_t token_increment_ = 1;
  std::size_t group_depth_ = 0;
  // Counts "[" minus "]" seen in the hostname, so that ":" inside "[::1]" is not taken for the
  // port prefix.
  int hostname_ipv6_bracket_depth_ = 0;
  // Decides whether an authority follows "scheme:" without "//", and whether a skipped pathname
  // defaults to "/".
  bool protocol_matches_special_scheme_ = false;
  ParseState state_ = ParseState::Init;
};

bool ConstructorStringParser::is_search_prefix() const {
  if (is_non_special_pattern_char(token_index_, "?")) return true;
  // Any other token whose text is "?" is a modifier when it follows a name, regexp, group close or
  // wildcard, as in ":id?", and otherwise counts as the search prefix.
  if (tokens_[token_index_].value != "?") return false;
  // A "?" modifier after a group is not a search prefix.
  if (token_index_ == 0) return true;
  const TokenType previous = safe_token(token_index_ - 1).type;
  return !(previous == TokenType::Name || previous == TokenType::Regexp || previous == TokenType::Close ||
           previous == TokenType::Asterisk);
}

std::optional<std::string>* ConstructorStringParser::field(ParseState state) {
  switch (state) {
    case ParseState::Protocol: return &result_.protocol;
    case ParseState::Username: return &result_.username;
    case ParseState::Password: return &result_.password;
    case ParseState::Hostname: return &result_.hostname;
    case ParseState::Port: return &result_.port;
    case ParseState::Pathname: return &result_.pathname;
    case ParseState::Search: return &result_.search;
    case ParseState::Hash: return &result_.hash;
    default: return nullptr;
  }
}

void ConstructorStringParser::change_state(ParseState new_state, std::size_t skip) {
  using S = ParseState;
  // 1. The component just read ends here.
  if (std::optional<std::string>* component = field(state_)) *component = make_component_string();
  // 2. Components skipped over between the old state and the new one.
  if (state_ != S::Init && new_state != S::Done) {
    const bool before_host = state_ == S::Protocol || state_ == S::Authority || state_ == S::Username ||
                             state_ == S::Password;
    const bool before_path = before_host || state_ == S::Hostname || state_ == S::Port;
    if (before_host && (new_state == S::Port || new_state == S::Pathname || new_state == S::Search ||
                        new_state == S::Hash) &&
        !result_.hostname) {
      // Jumping from before the host straight to a later component means the host is empty, as
      // with "data:foo", which goes from Protocol to Pathname.
      result_.hostname = "";
    }
    if (before_path && (new_state == S::Search || new_state == S::Hash) && !result_.pathname) {
      result_.pathname = protocol_matches_special_scheme_ ? "/" : "";
    }
    if ((before_path || state_ == S::Pathname) && new_state == S::Hash && !result_.search) {
      result_.search = "";
    }
  }
  // 3. Move on.
  state_ = new_state;
  // skip passes over the delimiter tokens, such as ":" or "://", so they belong to no component.
  token_index_ += skip;
  component_start_ = token_index_;
  token_increment_ = 0;
}

// The protocol text is compiled as a pattern and tested against each special scheme, so a pattern
// like "http{s}?" counts as special; compile errors are returned to run.
Result<void> ConstructorStringParser::compute_protocol_matches_special_scheme() {
  auto protocol = ZELKOR_TRY(pattern::compile_component(make_component_string(), pattern::canonicalize_protocol,
                                             pattern::default_options()));
  protocol_matches_special_scheme_ = pattern::matches_special_scheme(protocol);
  return {};
}

Result<UrlPatternInit> ConstructorStringParser::run() {
  using S = ParseState;
  while (token_index_ < tokens_.size()) {
    // Reset each iteration; only a state change or rewind lowers it to 0.
    token_increment_ = 1;
    // 1. At the end: a text without protocol is a pathname, search or hash
    // (relative to a base URL); an authority without "@" is a hostname.
    if (tokens_[token_index_].type == TokenType::End) {
      // No literal ":" was found before the end, so the whole text is relative: its first token
      // decides between hash, search and pathname, and the loop then reads it again from the
      // start.
      if (state_ == S::Init) {
        rewind();
        if (is_hash_prefix()) change_state(S::Hash, 1);
        else if (is_search_prefix()) change_state(S::Search, 1);
        else change_state(S::Pathname, 0);
        token_index_ += token_increment_;
        continue;
      }
      // Reaching the end in Authority means no "@", "/", "?" or "#" was met, so the authority is
      // read again from its start as hostname, which can still split off a port.
      if (state_ == S::Authority) {
        rewind_and_set_state(S::Hostname);
        token_index_ += token_increment_;
        continue;
      }
      // Records the component still being read before leaving the loop.
      change_state(S::Done, 0);
      break;
    }
    // 2. Inside "{...}" nothing changes the state.
    if (is_group_open()) {
      ++group_depth_;
      token_index_ += token_increment_;
      continue;
    }
    // Inside a group every token is skipped; a group's closing token is still handed to the state
    // switch after the depth is lowered.
    if (group_depth_ > 0) {
      if (is_group_close()) {
        --group_depth_;
      } else {
        token_index_ += token_increment_;
        continue;
      }
    }
    // 3. The state machine.
    switch (state_) {
      case S::Init:
        // The first literal ":" shows there is a protocol; reading restarts at token 0 so the
        // Protocol state collects it.
        if (is_protocol_suffix()) rewind_and_set_state(S::Protocol);
        break;
      case S::Protocol:
        if (is_protocol_suffix()) {
          ZELKOR_TRY(compute_protocol_matches_special_scheme());
          S next_state = S::Pathname;
          std::size_t skip = 1;
          // "//" after the colon: skip ":" and both slashes. A special scheme without them, as in
          // "https:example.com", still goes to Authority, skipping only ":".
          if (next_is_authority_slashes()) {
            next_state = S::Authority;
            skip = 3;
          } else if (protocol_matches_special_scheme_) {
            next_state = S::Authority;
          }
          change_state(next_state, skip);
        }
        break;
      case S::Authority:
        // An "@" means credentials are present, so the authority is read again from its start as
        // username and password.
        if (is_identity_terminator()) rewind_and_set_state(S::Username);
        else if (is_pathname_start() || is_search_prefix() || is_hash_prefix()) rewind_and_set_state(S::Hostname);
        break;
      case S::Username:
        if (is_password_prefix()) change_state(S::Password, 1);
        else if (is_identity_terminator()) change_state(S::Hostname, 1);
        break;
      case S::Password:
        if (is_identity_terminator()) change_state(S::Hostname, 1);
        break;
      case S::Hostname:
        if (is_ipv6_open()) ++hostname_ipv6_bracket_depth_;
        else if (is_ipv6_close()) --hostname_ipv6_bracket_depth_;
        else if (is_port_prefix() && hostname_ipv6_bracket_depth_ == 0) change_state(S::Port, 1);
        else if (is_pathname_start()) change_state(S::Pathname, 0);
        else if (is_search_prefix()) change_state(S::Search, 1);
        else if (is_hash_prefix()) change_state(S::Hash, 1);
        break;
      case S::Port:
        if (is_pathname_start()) change_state(S::Pathname, 0);
        else if (is_search_prefix()) change_state(S::Search, 1);
        else if (is_hash_prefix()) change_state(S::Hash, 1);
        break;
      case S::Pathname:
        if (is_search_prefix()) change_state(S::Search, 1);
        else if (is_hash_prefix()) change_state(S::Hash, 1);
        break;
      case S::Search:
        if (is_hash_prefix()) change_state(S::Hash, 1);
        break;
      case S::Hash:
      case S::Done:
        break;
    }
    token_index_ += token_increment_;
  }
  // 4. A host without a port matches only the default port.
  if (result_.hostname && !result_.port) result_.port = "";
  return result_;
}

}  // namespace

Result<UrlPatternInit> parse_constructor_string(std::string_view input) {
  // Decoded to code points first because the tokenizer's indexes and make_component_string both
  // count in code points; tokenizer errors are returned unchanged.
  std::u32string code_points = text::decode(input);
  auto tokens = ZELKOR_TRY(pattern::tokenize(code_points, pattern::TokenizePolicy::Lenient));
  return ConstructorStringParser(std::move(code_points), std::move(tokens)).run();
}

}  // namespace platform::url
