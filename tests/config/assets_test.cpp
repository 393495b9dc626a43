// The embedded placeholder page and icon pictures, the brotli decoder that
// serves the page, and the pieces of the build-time generator.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include <brotli/encode.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include "platform/codec/brotli.h"
#include "src/config/assets/embedded_assets.h"
#include "src/config/assets/generator/header_writer.h"
#include "src/config/assets/generator/png_pixels.h"
#include "tests/support/files.h"
#include "tests/support/temp_folder.h"

namespace {

using zelkor::assets::index_html_brotli;

using zelkor::test::read_file;

// Views the string's bytes as uint8_t without copying. The span is valid only while the text lives
// and is unchanged.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// ---------------------------------------------------------------- the page

std::string embedded_page() {
  // A failed decode is recorded as a test failure with the decoder's message and yields an empty
  // page. The callers' own checks then run and fail instead of reading a missing value.
  auto page = platform::brotli_decompress(index_html_brotli());
  EXPECT_TRUE(page.has_value()) << page.error();
  return page.value_or("");
}

TEST(EmbeddedPage, DecompressesToTheConfiguredPageByteForByte) {
  // The build-supplied macro names the configured page file. An empty read is reported as
  // unreadable before any comparison.
  const std::string expected = read_file(ZELKOR_TEST_PAGE_FILE);
  ASSERT_FALSE(expected.empty()) << "cannot read " << ZELKOR_TEST_PAGE_FILE;
  EXPECT_EQ(embedded_page(), expected);
}

TEST(EmbeddedPage, HoldsTheRequiredParts) {
  const std::string page = embedded_page();
  // rfind starting at position 0 can only match at the very start, so this checks that the page
  // begins with the doctype line.
  EXPECT_EQ(page.rfind("<!doctype html>\n", 0), 0u);
  const std::string host_line = std::string("<div>Открываю ") + ZELKOR_TEST_HOST + "</div>\n";
  for (const std::string& part :
       {std::string("<html lang=\"ru\">"), std::string("<meta charset=\"utf-8\">"),
        std::string("<title>Zelkor</title>"), std::string("background: #0b0b0b"),
        std::string("color: #f4f1ea"), std::string("padding: 24px"), host_line}) {
    EXPECT_NE(page.find(part), std::string::npos) << part;
  }
  // Any '@' at all counts as an unreplaced build token, so the page may not contain that character
  // anywhere, not even as literal text.
  EXPECT_EQ(page.find('@'), std::string::npos) << "an unreplaced build token";
}

TEST(EmbeddedPage, HasNoActiveOrExternalContent) {
  const std::string page = embedded_page();
  for (const char* tag : {"<script", "<link", "<img", "<form", "<iframe", "<a "}) {
    EXPECT_EQ(page.find(tag), std::string::npos) << tag;
  }
}

TEST(EmbeddedPage, EveryLineEndsInALineFeed) {
  const std::string page = embedded_page();
  ASSERT_FALSE(page.empty());
  EXPECT_EQ(page.back(), '\n');
  EXPECT_EQ(page.find('\r'), std::string::npos);
}

// ------------------------------------------------------------ the decoder

TEST(BrotliDecompress, DecodesTheEmptyStream) {
  // The test treats this single byte as a complete stream with no content, so success means an
  // empty result comes back as a value, not as an error.
  const std::uint8_t empty_stream[] = {0x06};
  auto out = platform::brotli_decompress(empty_stream);
  ASSERT_TRUE(out.has_value()) << out.error();
  EXPECT_EQ(*out, "");
}

// Several times the decoder's first output chunk, so the buffer must grow.
TEST(BrotliDecompress, RoundTripsOutputLargerThanOneChunk) {
  std::string original;
  // Builds about 300000 bytes of numbers taken from i*7919 mod 100003, with a newline after every
  // 13th. For example, i=0 adds "0\n" and i=1 adds "7919 ".
  for (int i = 0; original.size() < 300000; ++i) {
    original += std::to_string(i * 7919 % 100003) + (i % 13 == 0 ? "\n" : " ");
  }
  // Sized by the encoder's worst-case bound. BrotliEncoderCompress then writes the real length
  // back into size, and the vector is cut to that length.
  std::vector<std::uint8_t> compressed(BrotliEncoderMaxCompressedSize(original.size()));
  std::size_t size = compressed.size();
  ASSERT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, original.size(),
                                    bytes_of(original).data(), &size, compressed.data()));
  compressed.resize(size);
  auto out = platform::brotli_decompress(compressed);
  ASSERT_TRUE(out.has_value()) << out.error();
  EXPECT_EQ(*out, original);
}

TEST(BrotliDecompress, RejectsBrokenStreamsWithAReadableMessage) {
  const auto page = index_html_brotli();
  // The whole page followed by one zero byte: a complete stream with extra input after its end.
  std::vector<std::uint8_t> with_trailing(page.begin(), page.end());
  with_trailing.push_back(0x00);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> input;
    const char* message_part;
  };
  const Case cases[] = {
      {"empty input", {}, "truncated"},
      {"first half of the page", {page.begin(), page.begin() + page.size() / 2}, "truncated"},
      {"page without its last byte", {page.begin(), page.end() - 1}, "truncated"},
      {"bytes of garbage", std::vector<std::uint8_t>(32, 0xff), "corrupt"},
      {"a byte after the end of the stream", with_trailing, "after the end"},
  };
  // Every failure message must name brotli and carry the case's phrase. This lets a caller tell
  // truncation, corruption and trailing data apart.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = platform::brotli_decompress(c.input);
    ASSERT_FALSE(out.has_value());
    EXPECT_NE(out.error().find("brotli"), std::string::npos) << out.error();
    EXPECT_NE(out.error().find(c.message_part), std::string::npos) << out.error();
  }
}

// Every prefix is incomplete and every single-bit change must decode to
// something or fail cleanly; run under the sanitizers this catches
// out-of-bounds use of the growing buffer.
TEST(BrotliDecompress, SurvivesEveryPrefixAndEveryBitFlipOfThePage) {
  const auto page = index_html_brotli();
  // Every strict prefix, from zero bytes up to size-1, must fail. The full length is left out
  // because it decodes.
  for (std::size_t length = 0; length < page.size(); ++length) {
    EXPECT_FALSE(platform::brotli_decompress(page.first(length)).has_value()) << length;
  }
  std::vector<std::uint8_t> damaged(page.begin(), page.end());
  std::size_t rejected = 0;
  for (std::size_t bit = 0; bit < damaged.size() * 8; ++bit) {
    // Flips one bit, decodes, and flips it back, so each pass sees exactly one changed bit of the
    // original. For example, bit 10 toggles mask 0x04 in byte 1.
    damaged[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    auto out = platform::brotli_decompress(damaged);
    rejected += out.has_value() ? 0 : 1;
    if (!out) {
      EXPECT_FALSE(out.error().empty());
    }
    damaged[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
  }
  // There are 8 flips per byte, so rejecting more flips than there are bytes means more than one
  // in eight single-bit changes must be caught.
  EXPECT_GT(rejected, damaged.size());
}

// ------------------------------------------------------------- the images

struct Rgba {
  int r, g, b, a;
};

Rgba pixel(const platform::Image& image, std::uint32_t x, std::uint32_t y) {
  // Rows are packed top to bottom at four bytes a pixel with no padding. For example, in a 32-wide
  // image, pixel (2,1) starts at byte (1*32+2)*4 = 136. The callers must keep x and y inside the
  // image.
  const std::uint8_t* p = image.rgba.data() + (std::size_t{y} * image.width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

// Alpha is ignored; each of the three colour channels may differ from its target by at most
// tolerance.
bool near(const Rgba& p, int r, int g, int b, int tolerance) {
  return std::abs(p.r - r) <= tolerance && std::abs(p.g - g) <= tolerance &&
         std::abs(p.b - b) <= tolerance;
}

// Both helpers need full opacity and each channel within 3 of f4f1ea or 0b0b0b. These are the
// colour and background values the page test looks for.
bool cream(const Rgba& p) { return p.a == 255 && near(p, 0xf4, 0xf1, 0xea, 3); }
bool dark(const Rgba& p) { return p.a == 255 && near(p, 0x0b, 0x0b, 0x0b, 3); }

struct ImageCase {
  const char* name;
  platform::Image image;
  std::uint32_t side;
  // Expected rgba length, side*side*4: 32*32*4 = 4096 for the icon and 512*512*4 = 1048576 for the
  // tray picture.
  std::size_t bytes;
};

std::vector<ImageCase> image_cases() {
  return {{"window icon", zelkor::assets::window_icon(), 32, 4096},
          {"tray picture", zelkor::assets::tray_picture(), 512, 1048576}};
}

TEST(EmbeddedImages, HaveTheirSizeAndExactlyFourBytesAPixel) {
  for (const ImageCase& c : image_cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.image.width, c.side);
    EXPECT_EQ(c.image.height, c.side);
    EXPECT_EQ(c.image.rgba.size(), c.bytes);
  }
}

TEST(EmbeddedImages, CornersAreFullyTransparent) {
  for (const ImageCase& c : image_cases()) {
    SCOPED_TRACE(c.name);
    const std::uint32_t last = c.side - 1;
    // The four corner pixels, with last = side-1; each must have alpha 0 whatever its colour bytes
    // are.
    for (auto [x, y] : {std::pair{0u, 0u}, {last, 0u}, {0u, last}, {last, last}}) {
      EXPECT_EQ(pixel(c.image, x, y).a, 0) << x << "," << y;
    }
  }
}

TEST(EmbeddedImages, ShowACreamAnchorOnANearBlackSquare) {
  for (const ImageCase& c : image_cases()) {
    SCOPED_TRACE(c.name);
    const std::size_t total = std::size_t{c.side} * c.side;
    std::size_t creams = 0, darks = 0, creams_in_top_half = 0;
    for (std::uint32_t y = 0; y < c.side; ++y) {
      for (std::uint32_t x = 0; x < c.side; ++x) {
        const Rgba p = pixel(c.image, x, y);
        creams += cream(p);
        darks += dark(p);
        // bool adds as 0 or 1, so a pixel counts here only when it is cream and lies in rows 0 to
        // side/2-1.
        creams_in_top_half += cream(p) && y < c.side / 2;
      }
    }
    // More than a twentieth of the pixels must be cream and more than a third dark; for the
    // 32-pixel icon that means over 51 and over 341 of 1024.
    EXPECT_GT(creams, total / 20);
    EXPECT_GT(darks, total / 3);
    // The ring is on top; the wide arm fills the lower half. Catches rows
    // stored bottom to top.
    EXPECT_LT(creams_in_top_half * 2, creams);

    // The centre column runs through the ring and the shank.
    std::size_t centre_creams = 0;
    // Samples column x = side/2. More than half of its pixels must be cream, for example over 16
    // of 32 for the icon.
    for (std::uint32_t y = 0; y < c.side; ++y) centre_creams += cream(pixel(c.image, c.side / 2, y));
    EXPECT_GT(centre_creams, c.side / 2);
  }
}

TEST(EmbeddedImages, HoldNoSaturatedColour) {
  for (const ImageCase& c : image_cases()) {
    SCOPED_TRACE(c.name);
    // worst holds the largest spread between channels of any visible pixel. Fully transparent
    // pixels are skipped because their colour is never shown.
    int worst = 0;
    for (std::uint32_t y = 0; y < c.side; ++y) {
      for (std::uint32_t x = 0; x < c.side; ++x) {
        const Rgba p = pixel(c.image, x, y);
        if (p.a == 0) continue;
        worst = std::max(worst, std::max({p.r, p.g, p.b}) - std::min({p.r, p.g, p.b}));
      }
    }
    // A spread of at most 16 keeps every visible pixel within a near-grey band.
    EXPECT_LE(worst, 16);
  }
}

// The rounded corners are anti-aliased, and their half-covered pixels keep
// the square's colour: alpha is not premultiplied into them.
TEST(EmbeddedImages, EdgesAreAntiAliasedWithStraightAlpha) {
  for (const ImageCase& c : image_cases()) {
    SCOPED_TRACE(c.name);
    std::size_t partial = 0;
    for (std::uint32_t y = 0; y < c.side; ++y) {
      for (std::uint32_t x = 0; x < c.side; ++x) {
        const Rgba p = pixel(c.image, x, y);
        if (p.a == 0 || p.a == 255) continue;
        ++partial;
        // Pixels with alpha from 64 to 254 must keep the square's colour within 2. A premultiplied
        // value would fail: 11 scaled by 128/255 is about 5.
        if (p.a >= 64) {
          EXPECT_TRUE(near(p, 0x0b, 0x0b, 0x0b, 2)) << x << "," << y << " a=" << p.a;
        }
      }
    }
    // At least side/2 partly covered pixels must exist, for example 16 for the 32-pixel icon, so
    // hard-edged corners fail this test.
    EXPECT_GE(partial, c.side / 2);
  }
}

// --------------------------------------------------------- the generator

TEST(ByteLiteral, WritesEveryByteAsAHexEscapeSixtyFourToALine) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::string expected;
  };
  // One full line: four spaces, a quote, 64 escapes of 0x41, a closing quote and a newline. It is
  // the expected output for exactly 64 bytes.
  const std::string line64 = [] {
    std::string s = "    \"";
    for (int i = 0; i < 64; ++i) s += "\\x41";
    return s + "\"\n";
  }();
  // No bytes still give one line with an empty literal. The 65-byte case adds a second line
  // holding only the last byte, 0x30.
  const Case cases[] = {
      {{}, "    \"\"\n"},
      {{0x00, 0x0f, 0x7a, 0xff}, "    \"\\x00\\x0f\\x7a\\xff\"\n"},
      {std::vector<std::uint8_t>(64, 0x41), line64},
      {[] { std::vector<std::uint8_t> v(65, 0x41); v[64] = 0x30; return v; }(),
       line64 + "    \"\\x30\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes.size());
    EXPECT_EQ(zelkor::assets::generator::byte_literal(c.bytes), c.expected);
  }
}

// A gdk-pixbuf picture whose pixel (x, y) is (x, y, x + y, 255 - x).
GdkPixbuf* patterned_pixbuf(int width, int height, bool alpha) {
  // 8 bits per sample. The guchar casts wrap modulo 256, so the pattern stays exact only while x+y
  // stays under 256, as it does in these small pictures.
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, width, height);
  const int channels = alpha ? 4 : 3;
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  // Rows are rowstride bytes apart, which can be more than width*channels, so each row's start
  // comes from the stride and not from the width.
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      guchar* p = pixels + y * stride + x * channels;
      p[0] = static_cast<guchar>(x);
      p[1] = static_cast<guchar>(y);
      p[2] = static_cast<guchar>(x + y);
      if (alpha) p[3] = static_cast<guchar>(255 - x);
    }
  }
  // The caller owns the returned reference; the tests hold it with g_autoptr.
  return pixbuf;
}

// Checks that `pixels` is the (left, top) .. (left + width, top + height)
// part of the pattern, with alpha 255 where the source had none.
void expect_pattern(const zelkor::assets::generator::Pixels& pixels, int left, int top,
                    bool alpha) {
  // Checks the packed length first, so the loop below cannot read past the buffer.
  ASSERT_EQ(pixels.rgba.size(), std::size_t{pixels.width} * pixels.height * 4);
  for (int y = 0; y < static_cast<int>(pixels.height); ++y) {
    for (int x = 0; x < static_cast<int>(pixels.width); ++x) {
      const std::uint8_t* p = pixels.rgba.data() + (y * pixels.width + x) * 4;
      const int px = left + x, py = top + y;
      // The expected pixel is the pattern at the shifted position; a source without alpha must
      // come out with 255 in the fourth byte.
      ASSERT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}),
                (std::vector<int>{px, py, px + py, alpha ? 255 - px : 255}))
          << x << "," << y;
    }
  }
}

// A temporary PNG of the pattern, removed on destruction.
class TempPng {
 public:
  // folder_ is declared before path_, so the temporary folder exists when path_ is built from it.
  // saved_ keeps gdk_pixbuf_save's result, and g_autoptr frees any GError.
  TempPng(int width, int height, bool alpha) : path_((folder_ / "pattern.png").string()) {
    g_autoptr(GdkPixbuf) pixbuf = patterned_pixbuf(width, height, alpha);
    g_autoptr(GError) failure = nullptr;
    saved_ = gdk_pixbuf_save(pixbuf, path_.c_str(), "png", &failure, nullptr);
  }
  const std::string& path() const { return path_; }
  bool saved() const { return saved_; }

 private:
  // Destroying the folder removes the saved PNG with it.
  zelkor::test::TempFolder folder_;
  std::string path_;
  bool saved_ = false;
};

struct DecodeCase {
  int width, height;
  bool alpha;
};

std::string describe(const DecodeCase& c) {
  return std::to_string(c.width) + "x" + std::to_string(c.height) +
         (c.alpha ? " with alpha" : " without alpha");
}

// Odd widths make gdk-pixbuf pad RGB rows; opaque files get alpha 255.
TEST(DecodeRgba, DecodesFilesWithAndWithoutAlpha) {
  for (const DecodeCase& c : {DecodeCase{5, 3, false}, {7, 2, true}, {1, 4, false}}) {
    SCOPED_TRACE(describe(c));
    TempPng png(c.width, c.height, c.alpha);
    ASSERT_TRUE(png.saved());
    auto pixels = zelkor::assets::generator::decode_rgba(png.path(), c.width, c.height);
    ASSERT_TRUE(pixels.has_value()) << pixels.error();
    expect_pattern(*pixels, 0, 0, c.alpha);
  }
}

// A sub-picture keeps its parent's rowstride, so its rows are followed by
// bytes that are not part of it; they must not reach the packed rows.
TEST(DecodeRgba, DropsTheRowPaddingOfAPicture) {
  for (const DecodeCase& c : {DecodeCase{3, 2, true}, {3, 2, false}, {1, 3, true}}) {
    SCOPED_TRACE(describe(c));
    g_autoptr(GdkPixbuf) parent = patterned_pixbuf(10, 6, c.alpha);
    // The part starts at (2,1) and shares the 10-wide parent's rows. With alpha, a parent row
    // spans 40 bytes while the part needs only 12, so the rest must be skipped.
    g_autoptr(GdkPixbuf) part = gdk_pixbuf_new_subpixbuf(parent, 2, 1, c.width, c.height);
    auto pixels = zelkor::assets::generator::pack_rgba(part, "part", c.width, c.height);
    ASSERT_TRUE(pixels.has_value()) << pixels.error();
    // Offsets 2 and 1 match the part's origin in the parent, so each pixel must equal the parent's
    // pattern at that position.
    expect_pattern(*pixels, 2, 1, c.alpha);
  }
}

TEST(DecodeRgba, RejectsAWrongSizeAndAMissingFile) {
  TempPng png(4, 4, true);
  ASSERT_TRUE(png.saved());
  struct Case {
    std::string path;
    std::uint32_t width, height;
    const char* message_part;
  };
  // A wrong height alone and both dimensions wrong must each fail with the actual and expected
  // sizes given as WxH. A missing path must fail at load.
  const Case cases[] = {
      {png.path(), 4, 5, "is 4x4, expected 4x5"},
      {png.path(), 32, 32, "expected 32x32"},
      {png.path() + ".missing", 4, 4, "cannot load"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message_part);
    auto pixels = zelkor::assets::generator::decode_rgba(c.path, c.width, c.height);
    ASSERT_FALSE(pixels.has_value());
    EXPECT_NE(pixels.error().find(c.message_part), std::string::npos) << pixels.error();
  }
}

}  // namespace
