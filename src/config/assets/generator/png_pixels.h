// Decoding of an icon file into tightly packed 8-bit RGBA.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "platform/core/result.h"

namespace zelkor::assets::generator {

struct Pixels {
  std::vector<std::uint8_t> rgba;  // rows top to bottom, width * 4 bytes each
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Loads the picture with gdk-pixbuf and checks that it is width x height.
// An opaque picture gets an alpha channel of 255; alpha is not premultiplied.
platform::Result<Pixels> decode_rgba(const std::string& path, std::uint32_t width,
                                     std::uint32_t height);

// The same for a picture already loaded; `name` goes into error messages.
platform::Result<Pixels> pack_rgba(GdkPixbuf* picture, const std::string& name,
                                   std::uint32_t width, std::uint32_t height);

}  // namespace zelkor::assets::generator
