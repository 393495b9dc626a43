/*
 * Checks an icon picture before any backend uses it: each side must be 1 to 4096 pixels, and the
 * buffer must hold exactly four bytes per pixel.
 */
#include "platform/gtk/tray_picture.h"

#include <cstdint>
#include <string>

namespace platform::gtk {

Result<void> check_tray_picture(const Image& image) {
  constexpr std::uint32_t kMaxSide = 4096;
  const std::string size = std::to_string(image.width) + "x" + std::to_string(image.height);
  if (image.width == 0 || image.height == 0 || image.width > kMaxSide || image.height > kMaxSide)
    return error("tray icon: the picture is " + size + " pixels; each side must be 1 to " + std::to_string(kMaxSide));
  // Widened before multiplying. For example, a 16x16 picture needs 16*16*4 = 1024 bytes, and a
  // 1023-byte buffer fails with both counts in the message.
  const std::size_t bytes = std::size_t{image.width} * image.height * 4;
  if (image.rgba.size() != bytes)
    return error("tray icon: a " + size + " RGBA picture needs " + std::to_string(bytes) + " bytes, got " +
                 std::to_string(image.rgba.size()));
  return {};
}

}  // namespace platform::gtk
