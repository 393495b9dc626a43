/*
 * Turns a picture file into packed RGBA bytes. decode_rgba loads the file with gdk-pixbuf and
 * hands the picture to pack_rgba. pack_rgba checks the format and size, adds an alpha channel, and
 * copies the rows without their padding. Each failed step returns an error that names the picture.
 */
#include "src/config/assets/generator/png_pixels.h"

#include <cstring>

namespace zelkor::assets::generator {

platform::Result<Pixels> decode_rgba(const std::string& path, std::uint32_t width,
                                     std::uint32_t height) {
  g_autoptr(GError) failure = nullptr;
  g_autoptr(GdkPixbuf) loaded = gdk_pixbuf_new_from_file(path.c_str(), &failure);
  if (loaded == nullptr) {
    return platform::error("cannot load " + path + ": " +
                           (failure != nullptr ? failure->message : "unknown error"));
  }
  return pack_rgba(loaded, path, width, height);
}

platform::Result<Pixels> pack_rgba(GdkPixbuf* picture, const std::string& name,
                                   std::uint32_t width, std::uint32_t height) {
  if (gdk_pixbuf_get_colorspace(picture) != GDK_COLORSPACE_RGB ||
      gdk_pixbuf_get_bits_per_sample(picture) != 8) {
    return platform::error(name + " is not an 8-bit RGB picture");
  }
  const int got_width = gdk_pixbuf_get_width(picture);
  const int got_height = gdk_pixbuf_get_height(picture);
  if (got_width != static_cast<int>(width) || got_height != static_cast<int>(height)) {
    return platform::error(name + " is " + std::to_string(got_width) + "x" +
                           std::to_string(got_height) + ", expected " + std::to_string(width) +
                           "x" + std::to_string(height));
  }

  // gdk_pixbuf_add_alpha returns a new picture (a copy, rowstride and all,
  // when alpha exists).
  g_autoptr(GdkPixbuf) pixbuf = gdk_pixbuf_add_alpha(picture, FALSE, 0, 0, 0);
  // Requiring four channels is what makes the width * 4 row copy below match the source layout.
  if (pixbuf == nullptr || gdk_pixbuf_get_n_channels(pixbuf) != 4) {
    return platform::error("cannot give " + name + " an alpha channel");
  }

  // gdk-pixbuf pads each row to its rowstride (the last row may be shorter);
  // copy just the width * 4 bytes of every row.
  const std::size_t row_bytes = std::size_t{width} * 4;
  const auto rowstride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf));
  const guint8* source = gdk_pixbuf_read_pixels(pixbuf);
  Pixels pixels{std::vector<std::uint8_t>(row_bytes * height), width, height};
  // For a 32-wide picture, row_bytes is 128. Row y is read from y * rowstride in the source and
  // written at y * 128 in the output, so any padding past 128 bytes is dropped.
  for (std::size_t y = 0; y < height; ++y) {
    std::memcpy(pixels.rgba.data() + y * row_bytes, source + y * rowstride, row_bytes);
  }
  return pixels;
}

}  // namespace zelkor::assets::generator
