#include "platform/url/pattern_canonicalize.h"

#include "platform/url/url.h"

namespace platform::url::pattern {
namespace {

// The parsed form of "https://dummy.invalid/": a special URL with a host,
// which the state overrides below write into.
Url dummy_url() {
  Url url;
  url.scheme = "https";
  url.host = "dummy.invalid";
  url.path = {""};
  return url;
}

Error invalid(std::string_view component, std::string_view value) {
  return error("invalid " + std::string(component) + " '" + std::string(value) + "'");
}

}  // namespace

Result<std::string> canonicalize_protocol(std::string_view value) {
  if (value.empty()) return std::string();
  // A whole URL around the scheme, so the parser reads it as one.
  auto parsed = parse(std::string(value) + "://dummy.test");
  if (!parsed) return invalid("protocol", value);
  return parsed->scheme;
}

Result<std::string> canonicalize_username(std::string_view value) {
  if (value.empty()) return std::string();
  Url url = dummy_url();
  url.set_username(value);
  return url.username;
}

Result<std::string> canonicalize_password(std::string_view value) {
  if (value.empty()) return std::string();
  Url url = dummy_url();
  url.set_password(value);
  return url.password;
}

Result<std::string> canonicalize_hostname(std::string_view value) {
  if (value.empty()) return std::string();
  Url url = dummy_url();
  if (!basic_parse(value, nullptr, url, State::Hostname)) return invalid("hostname", value);
  return url.host.value_or(std::string());
}

Result<std::string> canonicalize_ipv6_hostname(std::string_view value) {
  std::string result;
  result.reserve(value.size());
  for (char c : value) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex && c != '[' && c != ']' && c != ':') return invalid("IPv6 hostname", value);
    result.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return result;
}

Result<std::string> canonicalize_port(std::string_view value, std::optional<std::string_view> protocol) {
  if (value.empty()) return std::string();
  // A fresh record: only a given protocol brings a default port to drop.
  Url url;
  if (protocol) url.scheme = std::string(*protocol);
  if (!basic_parse(value, nullptr, url, State::Port)) return invalid("port", value);
  return url.port ? std::to_string(*url.port) : std::string();
}

Result<std::string> canonicalize_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  // 1. The parser always starts a path with "/"; for a part of a pathname
  // that does not, "/-" stands in front and is cut off again, the "-" so a
  // leading "." is not taken for a dot segment.
  const bool leading_slash = value.front() == '/';
  std::string modified = leading_slash ? "" : "/-";
  modified += value;
  // 2. Parse it as the path of a special URL.
  Url url = dummy_url();
  url.path.clear();
  if (!basic_parse(modified, nullptr, url, State::PathStart)) return invalid("pathname", value);
  std::string result = url.pathname();
  if (!leading_slash) result = result.size() >= 2 ? result.substr(2) : std::string();
  return result;
}

Result<std::string> canonicalize_opaque_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  Url url;
  url.has_opaque_path = true;
  url.opaque_path.clear();
  if (!basic_parse(value, nullptr, url, State::OpaquePath)) return invalid("pathname", value);
  return url.opaque_path;
}

Result<std::string> canonicalize_search(std::string_view value) {
  if (value.empty()) return std::string();
  Url url = dummy_url();
  url.query = "";
  if (!basic_parse(value, nullptr, url, State::Query)) return invalid("search", value);
  return url.query.value_or(std::string());
}

Result<std::string> canonicalize_hash(std::string_view value) {
  if (value.empty()) return std::string();
  Url url = dummy_url();
  url.fragment = "";
  if (!basic_parse(value, nullptr, url, State::Fragment)) return invalid("hash", value);
  return url.fragment.value_or(std::string());
}

}  // namespace platform::url::pattern
