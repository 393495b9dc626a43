// zelkor_embed_assets OUTPUT PAGE WINDOW_ICON TRAY_PICTURE
//
// Build-time tool: compresses the placeholder page (already configured with
// the notes service's host) with brotli, decodes the 32 x 32 window icon and
// the 512 x 512 tray picture to RGBA, and writes all three as constant
// arrays into the header OUTPUT.
#include <cstdio>
#include <string>

#include "src/config/assets/generator/file_io.h"
#include "src/config/assets/generator/header_writer.h"
#include "src/config/assets/generator/page_compress.h"
#include "src/config/assets/generator/png_pixels.h"

namespace {

using namespace zelkor::assets::generator;

platform::Result<> run(const std::string& output, const std::string& page_path,
                       const std::string& icon_path, const std::string& picture_path) {
  auto page = ZELKOR_TRY(read_file(page_path));
  auto compressed = ZELKOR_TRY(compress_page(page));
  auto icon = ZELKOR_TRY(decode_rgba(icon_path, 32, 32));
  auto picture = ZELKOR_TRY(decode_rgba(picture_path, 512, 512));
  return write_file(output, generated_header(compressed, icon, picture));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s OUTPUT PAGE WINDOW_ICON TRAY_PICTURE\n", argv[0]);
    return 2;
  }
  if (auto done = run(argv[1], argv[2], argv[3], argv[4]); !done) {
    std::fprintf(stderr, "zelkor_embed_assets: %s\n", done.error().c_str());
    return 1;
  }
  return 0;
}
