// IPv4 addresses in every form a URL host accepts: one to four parts, each
// decimal, octal ("0" prefix) or hexadecimal ("0x" prefix).
#include <vector>

#include "platform/url/chars.h"
#include "platform/url/host.h"

namespace platform::url::host {

namespace {

// Values above this are all equally too big; capping keeps the sums exact.
constexpr std::uint64_t kCap = std::uint64_t{1} << 40;

// The IPv4 number parser; nullopt on failure.
std::optional<std::uint64_t> parse_number(std::string_view input) {
  // 1. An empty part is no number.
  if (input.empty()) return std::nullopt;
  // 2-4. The prefix picks the radix.
  int radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  // 5. "0x" alone is zero.
  if (input.empty()) return 0;
  // 6-7. Every remaining character must be a digit of the radix.
  std::uint64_t value = 0;
  for (const char c : input) {
    int digit = 0;
    if (radix == 16 && chars::is_hex(c)) {
      digit = chars::hex_value(c);
    } else if (chars::is_digit(c) && c - '0' < radix) {
      digit = c - '0';
    } else {
      return std::nullopt;
    }
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
    if (value > kCap) value = kCap;
  }
  return value;
}

std::vector<std::string_view> split_on_dots(std::string_view input) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = input.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(input.substr(start));
      return parts;
    }
    parts.push_back(input.substr(start, dot - start));
    start = dot + 1;
  }
}

}  // namespace

bool ends_in_a_number(std::string_view input) {
  // 1-2. Split on dots and drop one trailing empty part.
  if (!input.empty() && input.back() == '.') {
    input.remove_suffix(1);
    if (input.empty()) return false;
  }
  // 3. The last part.
  const std::size_t dot = input.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? input : input.substr(dot + 1);
  // 4. All ASCII digits.
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  // 5. Or any IPv4 number (hex forms included).
  return parse_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view input) {
  // 1-2. Split on dots; a trailing dot is allowed once.
  std::vector<std::string_view> parts = split_on_dots(input);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  // 3. At most four parts.
  if (parts.size() > 4) return std::nullopt;
  // 4-5. Every part is a number.
  std::vector<std::uint64_t> numbers;
  for (const std::string_view part : parts) {
    const auto n = parse_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  // 7. All but the last fit in one byte.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // 8. The last fills the remaining bytes.
  const std::uint64_t last = numbers.back();
  if (last >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) return std::nullopt;
  // 9-11. Put the leading parts in the high bytes.
  std::uint64_t address = last;
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(address);
}

std::string serialize_ipv4(std::uint32_t address) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift > 0) out += '.';
  }
  return out;
}

}  // namespace platform::url::host
