// The URLPattern class: builds the eight components once, then matches URLs.
#include "platform/url/url_pattern.h"

#include <array>

#include "platform/url/pattern_canonicalize.h"
#include "platform/url/pattern_component.h"
#include "platform/url/pattern_init.h"
#include "platform/url/url.h"

namespace platform::url {

using pattern::Component;

// Holds the compiled components in the fixed order protocol, username, password, hostname, port,
// pathname, search, hash. compile_all, match_values and the getters all index it in that order.
struct UrlPattern::Impl {
  // protocol, username, password, hostname, port, pathname, search, hash
  std::array<Component, 8> components;
};

namespace {

using pattern::EncodingCallback;
using pattern::Options;

// "[..." "{[..." or "\[...": a hostname pattern for an IPv6 address.
bool is_ipv6_hostname_pattern(std::string_view input) {
  // A one-byte input, even "[", returns false.
  if (input.size() < 2) return false;
  // For example, "[::1]", "{[::1]}" and "\[::1\]" are true, while "{x}" is false.
  return input[0] == '[' || ((input[0] == '{' || input[0] == '\\') && input[1] == '[');
}

// Dereferences every field of init, so each one must be set; create() first fills absent ones with
// "*". Components are compiled in order, and the first failure returns its error prefixed with the
// component name.
Result<std::array<Component, 8>> compile_all(const UrlPatternInit& init, UrlPatternOptions user_options) {
  const EncodingCallback port_callback = [](std::string_view value) {
    return pattern::canonicalize_port(value);
  };
  auto protocol = pattern::compile_component(*init.protocol, pattern::canonicalize_protocol,
                                             pattern::default_options());
  if (!protocol) return error("protocol: " + protocol.error());
  auto username = pattern::compile_component(*init.username, pattern::canonicalize_username,
                                             pattern::default_options());
  if (!username) return error("username: " + username.error());
  auto password = pattern::compile_component(*init.password, pattern::canonicalize_password,
                                             pattern::default_options());
  if (!password) return error("password: " + password.error());
  auto hostname = is_ipv6_hostname_pattern(*init.hostname)
                      ? pattern::compile_component(*init.hostname, pattern::canonicalize_ipv6_hostname,
                                                   pattern::hostname_options())
                      : pattern::compile_component(*init.hostname, pattern::canonicalize_hostname,
                                                   pattern::hostname_options());
  if (!hostname) return error("hostname: " + hostname.error());
  auto port = pattern::compile_component(*init.port, port_callback, pattern::default_options());
  if (!port) return error("port: " + port.error());
  // ignoreCase reaches the pathname, search and hash only; a special scheme
  // gets "/"-separated pathname segments, any other an opaque pathname.
  Options compile_options = pattern::default_options();
  // Only ignore_case is taken from the user's options; protocol through port keep the default
  // options.
  compile_options.ignore_case = user_options.ignore_case;
  // Starts from the pathname options and copies in only the user's ignore_case.
  Options path_options = pattern::pathname_options();
  path_options.ignore_case = user_options.ignore_case;
  // The pathname canonicaliser depends on the protocol component compiled above, which is why the
  // protocol has to be compiled first.
  auto pathname = pattern::matches_special_scheme(*protocol)
                      ? pattern::compile_component(*init.pathname, pattern::canonicalize_pathname, path_options)
                      : pattern::compile_component(*init.pathname, pattern::canonicalize_opaque_pathname,
                                                   compile_options);
  if (!pathname) return error("pathname: " + pathname.error());
  auto search = pattern::compile_component(*init.search, pattern::canonicalize_search, compile_options);
  if (!search) return error("search: " + search.error());
  auto hash = pattern::compile_component(*init.hash, pattern::canonicalize_hash, compile_options);
  if (!hash) return error("hash: " + hash.error());
  return std::array<Component, 8>{std::move(*protocol), std::move(*username), std::move(*password),
                                  std::move(*hostname), std::move(*port),     std::move(*pathname),
                                  std::move(*search),   std::move(*hash)};
}

// The exec() result of one component, or nullopt when it does not match.
std::optional<ComponentResult> match_component(const Component& component, const std::string& input) {
  // No groups means no match for this component.
  auto groups = component.regexp.exec(input);
  if (!groups) return std::nullopt;
  ComponentResult result;
  result.input = input;
  // Group names are paired with exec's groups by position, and the loop stops at the shorter list,
  // so any surplus on either side is dropped.
  for (std::size_t i = 0; i < component.group_names.size() && i < groups->size(); ++i) {
    result.groups[component.group_names[i]] = (*groups)[i];
  }
  return result;
}

std::optional<UrlPatternResult> match_values(const std::array<Component, 8>& components,
                                             const std::array<std::string, 8>& values,
                                             UrlPatternResult result) {
  // slots lists the component fields of result in the same order as components and values.
  std::array<ComponentResult*, 8> slots{&result.protocol, &result.username, &result.password, &result.hostname,
                                        &result.port,     &result.pathname, &result.search,   &result.hash};
  for (std::size_t i = 0; i < components.size(); ++i) {
    auto matched = match_component(components[i], values[i]);
    // A single failing component makes the whole match fail, and the results filled so far are
    // discarded.
    if (!matched) return std::nullopt;
    *slots[i] = std::move(*matched);
  }
  return result;
}

}  // namespace

Result<UrlPattern> UrlPattern::create(std::string_view pattern, std::optional<std::string_view> base_url,
                                      UrlPatternOptions options) {
  // 1. Parse the constructor string; without a base URL it must name a protocol.
  auto init = ZELKOR_TRY(parse_constructor_string(pattern));
  // This is checked before the base URL is stored, so a constructor string that names a protocol
  // needs no base.
  if (!base_url && !init.protocol) return error("a relative pattern needs a base URL");
  if (base_url) init.base_url = std::string(*base_url);
  return create(init, options);
}

Result<UrlPattern> UrlPattern::create(const UrlPatternInit& init, UrlPatternOptions options) {
  // 1. Process the init as a pattern.
  auto processed = ZELKOR_TRY(pattern::process_init(init, pattern::InitType::Pattern, UrlPatternInit{}));
  // 2. What is still missing matches anything.
  for (auto* component : {&processed.protocol, &processed.username, &processed.password, &processed.hostname,
                          &processed.port, &processed.pathname, &processed.search, &processed.hash}) {
    // An absent component becomes the wildcard "*". After this loop every field is set, which the
    // dereferences below and in compile_all rely on.
    if (!*component) *component = "*";
  }
  // 3. A special scheme's default port is the same as no port.
  if (auto port = default_port(*processed.protocol); port && std::to_string(*port) == *processed.port) {
    // For example, protocol "https" with port "443" compiles with port "", and so does "http" with
    // "80". A protocol such as "*" has no default port and is left alone.
    processed.port = "";
  }
  // 4. Compile each component.
  auto components = ZELKOR_TRY(compile_all(processed, options));
  auto impl = std::make_unique<Impl>(Impl{std::move(components)});
  return UrlPattern(std::move(impl));
}

bool UrlPattern::test(std::string_view input, std::optional<std::string_view> base_url) const {
  // test discards exec's result, so its matches and failures are exactly those of exec.
  return exec(input, base_url).has_value();
}

bool UrlPattern::test(const UrlPatternInit& input) const { return exec(input).has_value(); }

std::optional<UrlPatternResult> UrlPattern::exec(std::string_view input,
                                                 std::optional<std::string_view> base_url) const {
  UrlPatternResult result;
  result.inputs_text.emplace_back(input);
  // 1. Parse the URL, against the base URL when there is one.
  std::optional<Url> url;
  if (base_url) {
    // The base text is recorded after the input text.
    result.inputs_text.emplace_back(*base_url);
    auto base = parse(*base_url);
    // An unparsable base makes exec fail; it does not fall back to parsing the input alone.
    if (!base) return std::nullopt;
    url = parse(input, &*base);
  } else {
    url = parse(input);
  }
  if (!url) return std::nullopt;
  // 2. Match its components.
  const std::array<std::string, 8> values{url->scheme,
                                          url->username,
                                          url->password,
                                          url->host.value_or(""),
                                          url->port ? std::to_string(*url->port) : std::string(),
                                          url->pathname(),
                                          url->query.value_or(""),
                                          url->fragment.value_or("")};
  // A missing host, query or fragment is matched as the empty string, and so is a missing port.
  // Otherwise the port is its decimal text, so 8080 becomes "8080".
  return match_values(impl_->components, values, std::move(result));
}

std::optional<UrlPatternResult> UrlPattern::exec(const UrlPatternInit& input) const {
  UrlPatternResult result;
  result.inputs_init.push_back(input);
  // 1. Canonicalise the init as a URL's components; what fails matches nothing.
  const UrlPatternInit empty{"", "", "", "", "", "", "", "", std::nullopt};
  auto processed = pattern::process_init(input, pattern::InitType::Url, empty);
  // An init that cannot be canonicalised as a URL's components is a non-match, not an error.
  if (!processed) return std::nullopt;
  const std::array<std::string, 8> values{*processed->protocol, *processed->username, *processed->password,
                                          *processed->hostname, *processed->port,     *processed->pathname,
                                          *processed->search,   *processed->hash};
  return match_values(impl_->components, values, std::move(result));
}

// Each getter returns the pattern string of the component at its fixed index in Impl.
const std::string& UrlPattern::protocol() const { return impl_->components[0].pattern_string; }
const std::string& UrlPattern::username() const { return impl_->components[1].pattern_string; }
const std::string& UrlPattern::password() const { return impl_->components[2].pattern_string; }
const std::string& UrlPattern::hostname() const { return impl_->components[3].pattern_string; }
const std::string& UrlPattern::port() const { return impl_->components[4].pattern_string; }
const std::string& UrlPattern::pathname() const { return impl_->components[5].pattern_string; }
const std::string& UrlPattern::search() const { return impl_->components[6].pattern_string; }
const std::string& UrlPattern::hash() const { return impl_->components[7].pattern_string; }

bool UrlPattern::has_regexp_groups() const {
  // Returns true as soon as any one of the eight components has regexp groups.
  for (const Component& component : impl_->components) {
    if (component.has_regexp_groups) return true;
  }
  return false;
}

// The move operations and the destructor are defined here, where Impl is complete, as
// std::unique_ptr of an incomplete type requires.
UrlPattern::UrlPattern(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
UrlPattern::UrlPattern(UrlPattern&&) noexcept = default;
UrlPattern& UrlPattern::operator=(UrlPattern&&) noexcept = default;
UrlPattern::~UrlPattern() = default;

}  // namespace platform::url
