// The regular expressions of URL Pattern components.
//
// Engine: PCRE2 (libpcre2-8, 10.42 on Debian 12), behind a translator from
// ECMAScript syntax. URL Pattern asks for ECMAScript regular expressions
// with the "v" flag (set notation and \q{} included) and "i" for ignoreCase.
// Handing the source to PCRE2 as is, even with PCRE2_ALT_BSUX and
// PCRE2_EXTRA_ALT_BSUX, would accept what ECMAScript rejects ((?R), \H,
// possessive quantifiers, lone braces) and would give \d, \s, ".", "$" other
// meanings. So the source is parsed with the ECMAScript grammar, rejected
// where ECMAScript rejects it, and written out as PCRE2 syntax of the same
// meaning (pattern_regexp_syntax.h): \d \w \b stay ASCII (no PCRE2_UCP), \s
// and "." use ECMAScript's line terminators and spaces, "$" becomes \z, named
// groups become numbered ones, set operations become lookaheads, and an
// iteration past a quantifier's minimum that matches empty fails, as in
// ECMAScript (a helper group and a callout check it). RE2 was
// the other candidate: linear time, but no lookaround and no back
// references, both of which ECMAScript has. PCRE2 backtracks, so its cost is
// bounded instead: a match limit of 10^6 steps, a depth limit, a 16 MiB heap
// limit and an 8 MiB JIT stack per thread; a match that reaches one counts
// as no match. Patterns are JIT-compiled where the platform allows. What
// stays different from ECMAScript: lookbehind must have a bounded length,
// counted repeats stop at 65535, \p{...} ignores "i", and properties of
// strings (\p{RGI_Emoji}) are refused.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"

namespace platform::url::pattern {

class Regexp {
 public:
  // `source` is ECMAScript syntax in UTF-8; fails where RegExp(source, "v")
  // (or "vi") would throw.
  static Result<Regexp> compile(std::string_view source, bool ignore_case);

  using Groups = std::vector<std::optional<std::string>>;
  // The captures 1..N of a match of the whole subject's first match, each
  // nullopt when its group did not take part; nullopt for no match.
  std::optional<Groups> exec(std::string_view subject) const;
  bool test(std::string_view subject) const;

  std::size_t capture_count() const;

 private:
  struct Code;
  explicit Regexp(std::shared_ptr<const Code> code) : code_(std::move(code)) {}
  std::shared_ptr<const Code> code_;
};

}  // namespace platform::url::pattern
