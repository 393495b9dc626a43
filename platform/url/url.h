// WHATWG URL Standard: the URL record, the basic URL parser and the
// serialiser. Input is UTF-8; failure is an empty optional, never an exception.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::url {

// The parser states the URL Pattern canonicalisation needs as state overrides.
enum class State {
  SchemeStart,
  Scheme,
  NoScheme,
  SpecialRelativeOrAuthority,
  PathOrAuthority,
  Relative,
  RelativeSlash,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  Authority,
  Host,
  Hostname,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

struct Url {
  std::string scheme;
  std::string username;
  std::string password;
  std::optional<std::string> host;  // serialised host; empty string is the empty host
  std::optional<std::uint16_t> port;
  bool has_opaque_path = false;
  std::string opaque_path;           // when has_opaque_path
  std::vector<std::string> path;     // otherwise
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  bool is_special() const;
  bool includes_credentials() const;
  // Host null or empty, or scheme "file": the username, password and port
  // setters of the URL API leave such a URL alone.
  bool cannot_have_username_password_port() const;

  // Serialisation and the URL API's getters (as JavaScript's URL shows them).
  std::string href() const;
  std::string serialize(bool exclude_fragment) const;
  std::string origin() const;  // "null" for opaque origins
  std::string protocol() const;  // scheme + ":"
  std::string host_text() const;  // host[:port]
  std::string hostname() const;
  std::string port_text() const;
  std::string pathname() const;
  std::string search() const;  // "" or "?" + query
  std::string hash() const;    // "" or "#" + fragment

  // URL API setters used by URL Pattern canonicalisation. These set the
  // field unconditionally (userinfo percent-encoded); the URL API's setters
  // first check cannot_have_username_password_port().
  void set_username(std::string_view value);
  void set_password(std::string_view value);
};

// The API URL parser: parses input against an optional base.
std::optional<Url> parse(std::string_view input, const Url* base = nullptr);
std::optional<Url> parse(std::string_view input, std::string_view base);

// The basic URL parser with a state override, as the URL API setters and
// URL Pattern use it: input is not trimmed (tabs and newlines are still
// removed). Query and Fragment create the query or fragment when null;
// OpaquePath marks url as having an opaque path. Returns false on failure;
// url may then be partly changed.
bool basic_parse(std::string_view input, const Url* base, Url& url, State state_override);

// The percent-encode sets. Fragment and Query extend C0Control; SpecialQuery
// and Path extend Query; each later one extends the one before it.
enum class PercentEncodeSet {
  C0Control,
  Fragment,
  Query,
  SpecialQuery,
  Path,
  Userinfo,
  Component,
  FormUrlencoded,
};

// UTF-8 percent-encodes input (UTF-8) with the set; space_as_plus writes
// U+0020 as "+" as application/x-www-form-urlencoded does.
std::string percent_encode(std::string_view input, PercentEncodeSet set, bool space_as_plus = false);
// Decodes every "%XX" with two hex digits; other bytes are kept.
std::string percent_decode(std::string_view input);

// Default port of a special scheme, or nullopt.
std::optional<std::uint16_t> default_port(std::string_view scheme);
bool is_special_scheme(std::string_view scheme);

}  // namespace platform::url
