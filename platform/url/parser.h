// The basic URL parser's state machine. One member function per state; the
// states live in parser_*.cpp grouped by the part of the URL they read.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/url/chars.h"
#include "platform/url/url.h"

namespace platform::url::detail {

class Parser {
 public:
  // input has been decoded, trimmed and stripped of tabs and newlines.
  Parser(std::string_view input, const Url* base, Url& url, std::optional<State> state_override)
      : input_(input), base_(base), url_(url), override_(state_override),
        state_(state_override.value_or(State::SchemeStart)), special_(is_special_scheme(url.scheme)) {}

  bool run();

 private:
  // What a state asks of the loop: go on, fail, or stop with success.
  enum class Step { Continue, Failure, Return };

  Step run_state();
  Step scheme_start();
  Step scheme();
  Step no_scheme();
  Step special_relative_or_authority();
  Step path_or_authority();
  Step relative();
  Step relative_slash();
  Step special_authority_slashes();
  Step special_authority_ignore_slashes();
  Step authority();
  Step host();
  Step port();
  Step file();
  Step file_slash();
  Step file_host();
  Step path_start();
  Step path();
  Step opaque_path();
  Step query();
  Step fragment();

  // Shared pieces of the states.
  void shorten_path();
  void copy_authority_from_base();
  void begin_query();
  void begin_fragment();
  void set_scheme(std::string scheme);
  bool special() const { return special_; }
  bool has_override() const { return override_.has_value(); }
  // c is '/', or '\' in a special URL.
  bool is_slash() const { return c_ == '/' || (c_ == '\\' && special()); }
  std::string_view remaining() const;
  std::string_view from_pointer() const;

  std::string_view input_;
  const Url* base_;
  Url& url_;
  std::optional<State> override_;
  State state_;
  bool special_;  // is_special_scheme(url_.scheme), kept by set_scheme
  std::ptrdiff_t pointer_ = 0;
  int c_ = chars::kEof;  // the byte at pointer_, or kEof past the end
  std::string buffer_;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
};

}  // namespace platform::url::detail
