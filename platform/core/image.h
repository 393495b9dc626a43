// An uncompressed 8-bit RGBA picture (rows top to bottom, alpha not
// premultiplied) that the program holds as constant data.
#pragma once

#include <cstdint>
#include <span>

namespace platform {

struct Image {
  std::span<const std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

}  // namespace platform
