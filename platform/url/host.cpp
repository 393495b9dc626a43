// The host parser and the forbidden code point sets.
#include "platform/text/utf8.h"
#include "platform/url/chars.h"
#include "platform/url/host.h"
#include "platform/url/percent_encode.h"

namespace platform::url::host {

bool is_forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0x00: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

bool is_forbidden_domain_code_point(unsigned char c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

std::optional<std::string> parse_opaque(std::string_view input) {
  // 1. No forbidden host code point.
  for (const char c : input) {
    if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) return std::nullopt;
  }
  // 3. C0 controls and non-ASCII are percent-encoded.
  std::string out;
  percent_encode_append(out, input, PercentEncodeSet::C0Control);
  return out;
}

std::optional<std::string> parse(std::string_view input, bool is_opaque) {
  // 1. "[...]" is an IPv6 address.
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return std::nullopt;
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    std::string out = "[";
    out += serialize_ipv6(*address);
    out += ']';
    return out;
  }
  // 2. Hosts of non-special URLs are opaque.
  if (is_opaque) return parse_opaque(input);
  // 4. Percent-decode, then read as UTF-8 with replacement.
  std::string domain = percent_decode(input);
  if (!text::is_valid(domain)) domain = text::replace_invalid(domain);
  // 5-6. Domain to ASCII.
  auto ascii_domain = domain_to_ascii(domain);
  if (!ascii_domain) return std::nullopt;
  // 7. A domain ending in a number must be an IPv4 address.
  if (ends_in_a_number(*ascii_domain)) {
    const auto address = parse_ipv4(*ascii_domain);
    if (!address) return std::nullopt;
    return serialize_ipv4(*address);
  }
  return ascii_domain;
}

}  // namespace platform::url::host
