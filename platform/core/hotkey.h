// A global hot key: modifier bits and a W3C UI Events key code, and the
// number the platform registers it under.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

namespace modifiers {
inline constexpr std::uint32_t kShift = 1u << 0;
inline constexpr std::uint32_t kControl = 1u << 1;
inline constexpr std::uint32_t kAlt = 1u << 2;
inline constexpr std::uint32_t kSuper = 1u << 3;  // Command; the Super key on Linux
}  // namespace modifiers

struct HotKey {
  std::uint32_t modifiers = 0;
  std::string code;  // W3C UI Events key code: "KeyN", "Space", "Digit1"
  // Modifier bits in the upper half, the key's number in the lower half.
  std::uint32_t id() const;
};

enum class HotKeyState { Pressed, Released };

}  // namespace platform
