// The constant data compiled into the program at build time: the placeholder
// page of the web-part folder, kept brotli-compressed, and the two icon
// pictures, already decoded to raw RGBA.
#pragma once

#include <cstdint>
#include <span>

#include "platform/core/image.h"

namespace zelkor::assets {

// shell/index.html with the notes service's host filled in, as one brotli
// stream (quality 11). Decode with platform::brotli_decompress.
std::span<const std::uint8_t> index_html_brotli();

// icons/32x32.png: the default window icon, 32 x 32.
platform::Image window_icon();

// icons/icon.png: the tray picture, 512 x 512.
platform::Image tray_picture();

}  // namespace zelkor::assets
