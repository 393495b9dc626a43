// Decoding of brotli streams (RFC 7932).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/core/result.h"

namespace platform {

Result<std::string> brotli_decompress(std::span<const std::uint8_t> compressed);

}  // namespace platform
