// Host parsing: domains (through IDNA), IPv4, IPv6 and opaque hosts. Every
// parser returns the host already serialised, as Url::host holds it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::url::host {

// input is the UTF-8 text between "//" (or "@") and the port or path.
std::optional<std::string> parse(std::string_view input, bool is_opaque);
std::optional<std::string> parse_opaque(std::string_view input);

// Domain to ASCII with be-strict false: UTS #46 processing, then the empty
// result and forbidden domain code point checks.
std::optional<std::string> domain_to_ascii(std::string_view domain);

bool ends_in_a_number(std::string_view input);
std::optional<std::uint32_t> parse_ipv4(std::string_view input);
std::string serialize_ipv4(std::uint32_t address);

using Ipv6Address = std::array<std::uint16_t, 8>;
// input is the text inside the brackets.
std::optional<Ipv6Address> parse_ipv6(std::string_view input);
std::string serialize_ipv6(const Ipv6Address& address);  // without brackets

bool is_forbidden_host_code_point(unsigned char c);
bool is_forbidden_domain_code_point(unsigned char c);

}  // namespace platform::url::host
