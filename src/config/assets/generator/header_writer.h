// Writes the generated header embedded_data.h: each asset as a constexpr
// unsigned char array initialised from a string literal of \x escapes,
// 64 bytes to a line. g++ reads such a literal in a fraction of the time a
// brace list of a million numbers takes.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "src/config/assets/generator/png_pixels.h"

namespace zelkor::assets::generator {

// The lines of a string literal holding `bytes`, each indented by four
// spaces and ending in a line feed. Empty input gives one empty literal.
std::string byte_literal(std::span<const std::uint8_t> bytes);

std::string generated_header(std::span<const std::uint8_t> page_brotli,
                             const Pixels& window_icon, const Pixels& tray_picture);

}  // namespace zelkor::assets::generator
