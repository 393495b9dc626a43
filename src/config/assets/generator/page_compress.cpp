/*
 * Compresses the page in one call into a buffer sized for the worst case, then trims the buffer to
 * the encoded length.
 */
#include "src/config/assets/generator/page_compress.h"

#include <brotli/encode.h>

namespace zelkor::assets::generator {

platform::Result<std::vector<std::uint8_t>> compress_page(std::string_view html) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(html.size()));
  // BrotliEncoderMaxCompressedSize gives zero when the input is too large for a bound to exist.
  if (out.empty()) {
    return platform::error("brotli: the page is too large to compress");
  }
  std::size_t out_size = out.size();
  const bool ok = BrotliEncoderCompress(
      BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, html.size(),
      reinterpret_cast<const std::uint8_t*>(html.data()), &out_size, out.data());
  if (!ok) {
    return platform::error("brotli: the encoder failed on the page");
  }
  out.resize(out_size);
  return out;
}

}  // namespace zelkor::assets::generator
