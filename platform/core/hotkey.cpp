#include <array>
#include <string_view>

#include "platform/core/hotkey.h"

namespace platform {

namespace {

// Key numbers for the codes this platform can grab; 0 for any other code.
std::uint32_t key_number(std::string_view code) {
  if (code.size() == 4 && code.starts_with("Key") && code[3] >= 'A' && code[3] <= 'Z')
    return 0x10 + static_cast<std::uint32_t>(code[3] - 'A');
  if (code.size() == 6 && code.starts_with("Digit") && code[5] >= '0' && code[5] <= '9')
    return 0x30 + static_cast<std::uint32_t>(code[5] - '0');
  if (code == "Space") return 0x20;
  return 0;
}

}  // namespace

std::uint32_t HotKey::id() const { return (modifiers << 16) | (key_number(code) & 0xffffu); }

}  // namespace platform
