// Wraps the arrays that zelkor_embed_assets generated into the header
// embedded_data.h in the build directory.
#include "src/config/assets/embedded_assets.h"

#include "embedded_data.h"

namespace zelkor::assets {

namespace data = generated;

static_assert(data::kWindowIconWidth == 32 && data::kWindowIconHeight == 32);
static_assert(data::kTrayPictureWidth == 512 && data::kTrayPictureHeight == 512);
// Each array carries one extra byte: the zero that ends its string literal.
static_assert(sizeof data::kWindowIconRgba == 32 * 32 * 4 + 1);
static_assert(sizeof data::kTrayPictureRgba == 512 * 512 * 4 + 1);
static_assert(sizeof data::kIndexHtmlBrotli == data::kIndexHtmlBrotliSize + 1);

std::span<const std::uint8_t> index_html_brotli() {
  return {data::kIndexHtmlBrotli, data::kIndexHtmlBrotliSize};
}

platform::Image window_icon() {
  return {{data::kWindowIconRgba, sizeof data::kWindowIconRgba - 1},
          data::kWindowIconWidth,
          data::kWindowIconHeight};
}

platform::Image tray_picture() {
  return {{data::kTrayPictureRgba, sizeof data::kTrayPictureRgba - 1},
          data::kTrayPictureWidth,
          data::kTrayPictureHeight};
}

}  // namespace zelkor::assets
