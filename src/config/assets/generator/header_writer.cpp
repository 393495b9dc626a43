#include "src/config/assets/generator/header_writer.h"

#include <algorithm>

namespace zelkor::assets::generator {

namespace {

constexpr std::size_t kBytesPerLine = 64;

void append_picture(std::string& out, const std::string& name, const Pixels& pixels) {
  out += "inline constexpr std::uint32_t k" + name + "Width = " + std::to_string(pixels.width) +
         ";\n";
  out += "inline constexpr std::uint32_t k" + name + "Height = " +
         std::to_string(pixels.height) + ";\n";
  out += "inline constexpr unsigned char k" + name + "Rgba[" + std::to_string(pixels.rgba.size()) +
         " + 1] =\n";
  out += byte_literal(pixels.rgba);
  out += "    ;\n\n";
}

}  // namespace

std::string byte_literal(std::span<const std::uint8_t> bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 4 + (bytes.size() / kBytesPerLine + 1) * 7);
  std::size_t i = 0;
  do {
    out += "    \"";
    const std::size_t end = std::min(bytes.size(), i + kBytesPerLine);
    for (; i < end; ++i) {
      // Every byte is escaped, so a hex escape never runs into a digit.
      out += "\\x";
      out += kHex[bytes[i] >> 4];
      out += kHex[bytes[i] & 0x0f];
    }
    out += "\"\n";
  } while (i < bytes.size());
  return out;
}

std::string generated_header(std::span<const std::uint8_t> page_brotli,
                             const Pixels& window_icon, const Pixels& tray_picture) {
  std::string out =
      "// Generated at build time by zelkor_embed_assets from shell/index.html,\n"
      "// icons/32x32.png and icons/icon.png. Do not edit.\n"
      "// Each array has one byte more than its data: the zero that ends the\n"
      "// string literal it is initialised from.\n"
      "#pragma once\n"
      "\n"
      "#include <cstddef>\n"
      "#include <cstdint>\n"
      "\n"
      "namespace zelkor::assets::generated {\n"
      "\n";
  out += "inline constexpr std::size_t kIndexHtmlBrotliSize = " +
         std::to_string(page_brotli.size()) + ";\n";
  out += "inline constexpr unsigned char kIndexHtmlBrotli[kIndexHtmlBrotliSize + 1] =\n";
  out += byte_literal(page_brotli);
  out += "    ;\n\n";
  append_picture(out, "WindowIcon", window_icon);
  append_picture(out, "TrayPicture", tray_picture);
  out += "}  // namespace zelkor::assets::generated\n";
  return out;
}

}  // namespace zelkor::assets::generator
