// WHATWG URL Pattern Standard: compile a pattern once, then test or exec URLs.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"

namespace platform::url {

// A URLPatternInit dictionary: components that are absent stay nullopt.
struct UrlPatternInit {
  std::optional<std::string> protocol, username, password, hostname, port, pathname, search, hash,
      base_url;
};

struct UrlPatternOptions {
  bool ignore_case = false;
};

struct ComponentResult {
  std::string input;
  std::map<std::string, std::optional<std::string>> groups;
};

struct UrlPatternResult {
  std::vector<UrlPatternInit> inputs_init;   // when matched from an init
  std::vector<std::string> inputs_text;      // when matched from a string
  ComponentResult protocol, username, password, hostname, port, pathname, search, hash;
};

// Parses a constructor string into an init (the standard's "parse a
// constructor string"), without compiling it.
Result<UrlPatternInit> parse_constructor_string(std::string_view input);

class UrlPattern {
 public:
  static Result<UrlPattern> create(std::string_view pattern, std::optional<std::string_view> base_url = {},
                                   UrlPatternOptions options = {});
  static Result<UrlPattern> create(const UrlPatternInit& init, UrlPatternOptions options = {});

  // A URL string (with an optional base) or an init.
  bool test(std::string_view input, std::optional<std::string_view> base_url = {}) const;
  bool test(const UrlPatternInit& input) const;
  std::optional<UrlPatternResult> exec(std::string_view input,
                                       std::optional<std::string_view> base_url = {}) const;
  std::optional<UrlPatternResult> exec(const UrlPatternInit& input) const;

  // Component pattern strings, as the URLPattern getters show them.
  const std::string& protocol() const;
  const std::string& username() const;
  const std::string& password() const;
  const std::string& hostname() const;
  const std::string& port() const;
  const std::string& pathname() const;
  const std::string& search() const;
  const std::string& hash() const;
  bool has_regexp_groups() const;

  UrlPattern(UrlPattern&&) noexcept;
  UrlPattern& operator=(UrlPattern&&) noexcept;
  ~UrlPattern();

  struct Impl;

 private:
  explicit UrlPattern(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::url
