// Brotli compression of the placeholder page, at the encoder's best quality.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/core/result.h"

namespace zelkor::assets::generator {

platform::Result<std::vector<std::uint8_t>> compress_page(std::string_view html);

}  // namespace zelkor::assets::generator
