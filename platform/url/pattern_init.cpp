/*
 * Builds a UrlPatternInit from another one. It copies `start`, fills the components the init
 * leaves out from its parsed base URL, then writes the init's own components over them. For
 * InitType::Pattern the text is kept as written, and components taken from the base URL are
 * escaped as pattern text. For InitType::Url each component goes through its canonicalize_*
 * function, and the first failure is returned. Protocol is set before port and pathname because
 * both read it.
 */
#include "platform/url/pattern_init.h"

#include "platform/url/pattern_canonicalize.h"
#include "platform/url/pattern_generate.h"
#include "platform/url/url.h"

namespace platform::url::pattern {
namespace {

// Base URL parts are plain text, so for a pattern they are escaped to match literally: a base path
// "a+b" becomes "a\+b" rather than a "+" modifier.
std::string process_base_url_string(std::string_view input, InitType type) {
  if (type != InitType::Pattern) return std::string(input);
  return escape_pattern_string(input);
}

// For a pattern, "\/" and "{/" also start from the root, e.g. "{/foo}?"; for a URL only a leading
// '/' counts.
bool is_absolute_pathname(std::string_view input, InitType type) {
  if (input.empty()) return false;
  if (input[0] == '/') return true;
  if (type == InitType::Url) return false;
  // Guards the read of input[1].
  if (input.size() < 2) return false;
  return (input[0] == '\\' || input[0] == '{') && input[1] == '/';
}

// A pattern keeps the text as given; an input is canonicalised.
Result<std::string> for_init(std::string_view value, InitType type,
                             Result<std::string> (*canonicalize)(std::string_view)) {
  if (type == InitType::Pattern) return std::string(value);
  return canonicalize(value);
}

std::string_view strip_prefix(std::string_view value, char c) {
  if (!value.empty() && value.front() == c) value.remove_prefix(1);
  return value;
}

Result<std::string> process_pathname(std::string_view value, const std::string& protocol, InitType type) {
  if (type == InitType::Pattern) return std::string(value);
  // An empty protocol or a special scheme gets hierarchical path canonicalisation; any other
  // scheme gets the opaque-path form.
  if (protocol.empty() || is_special_scheme(protocol)) return canonicalize_pathname(value);
  return canonicalize_opaque_pathname(value);
}

}  // namespace

Result<UrlPatternInit> process_init(const UrlPatternInit& init, InitType type, const UrlPatternInit& start) {
  // 1. Start from the given components.
  UrlPatternInit result = start;
  // The result never carries a base URL, even when `start` has one.
  result.base_url.reset();
  // 2. Components the init leaves out come from its base URL, each only
  // when no earlier component is given.
  std::optional<Url> base;
  if (init.base_url) {
    base = parse(*init.base_url);
    // A base URL that does not parse fails the whole call before any component is set.
    if (!base) return error("invalid base URL '" + *init.base_url + "'");
    const bool p = init.protocol.has_value(), u = init.username.has_value(), w = init.password.has_value(),
               h = init.hostname.has_value(), o = init.port.has_value(), a = init.pathname.has_value(),
               s = init.search.has_value(), f = init.hash.has_value();
    if (!p) result.protocol = process_base_url_string(base->scheme, type);
    // A pattern never inherits the base URL's credentials.
    if (type != InitType::Pattern && !p && !h && !o && !u)
      result.username = process_base_url_string(base->username, type);
    if (type != InitType::Pattern && !p && !h && !o && !u && !w)
      result.password = process_base_url_string(base->password, type);
    if (!p && !h) result.hostname = process_base_url_string(base->host.value_or(""), type);
    // The base port is written in decimal, or as "" when the base has none.
    if (!p && !h && !o) result.port = base->port ? std::to_string(*base->port) : std::string();
    if (!p && !h && !o && !a) result.pathname = process_base_url_string(base->pathname(), type);
    if (!p && !h && !o && !a && !s) result.search = process_base_url_string(base->query.value_or(""), type);
    if (!p && !h && !o && !a && !s && !f)
      result.hash = process_base_url_string(base->fragment.value_or(""), type);
  }
  // 3. The init's own components, canonicalised for an input.
  if (init.protocol) {
    std::string_view stripped = *init.protocol;
    // "https:" gives "https"; only one trailing colon is removed.
    if (!stripped.empty() && stripped.back() == ':') stripped.remove_suffix(1);
    auto value = ZELKOR_TRY(for_init(stripped, type, canonicalize_protocol));
    result.protocol = std::move(value);
  }
  if (init.username) {
    auto value = ZELKOR_TRY(for_init(*init.username, type, canonicalize_username));
    result.username = std::move(value);
  }
  if (init.password) {
    auto value = ZELKOR_TRY(for_init(*init.password, type, canonicalize_password));
    result.password = std::move(value);
  }
  if (init.hostname) {
    auto value = ZELKOR_TRY(for_init(*init.hostname, type, canonicalize_hostname));
    result.hostname = std::move(value);
  }
  if (init.port) {
    if (type == InitType::Pattern) {
      result.port = *init.port;
    } else {
      // Port canonicalisation depends on the protocol, which may come from the init or the base
      // URL, so it has to run after the protocol step.
      auto value = ZELKOR_TRY(canonicalize_port(*init.port, result.protocol.value_or("")));
      result.port = std::move(value);
    }
  }
  if (init.pathname) {
    std::string pathname = *init.pathname;
    // A relative pathname continues the base URL's directory.
    if (base && !base->has_opaque_path && !is_absolute_pathname(pathname, type)) {
      const std::string base_path = process_base_url_string(base->pathname(), type);
      const std::size_t slash = base_path.rfind('/');
      if (slash != std::string::npos) pathname = base_path.substr(0, slash + 1) + pathname;
    }
    auto value = ZELKOR_TRY(process_pathname(pathname, result.protocol.value_or(""), type));
    result.pathname = std::move(value);
  }
  if (init.search) {
    // "?q=1" gives "q=1"; the '#' of a hash is stripped the same way below.
    auto value = ZELKOR_TRY(for_init(strip_prefix(*init.search, '?'), type, canonicalize_search));
    result.search = std::move(value);
  }
  if (init.hash) {
    auto value = ZELKOR_TRY(for_init(strip_prefix(*init.hash, '#'), type, canonicalize_hash));
    result.hash = std::move(value);
  }
  return result;
}

}  // namespace platform::url::pattern
