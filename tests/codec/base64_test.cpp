// Strict Base64: known texts, every error text and its precedence, exact
// sizes, and agreement of every instruction-set variant with the others.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/codec/base64.h"
#include "platform/codec/base64_kernels.h"

namespace {

namespace b64 = platform::base64;
using b64::detail::Kernels;

const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

std::vector<std::uint8_t> random_bytes(std::size_t size, std::mt19937& rng) {
  std::vector<std::uint8_t> bytes(size);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
  return bytes;
}

// Every encoding is made twice, into a second buffer and over the bytes
// themselves; the two must agree.
std::string encode_with(const Kernels& kernels, std::span<const std::uint8_t> bytes) {
  std::string text(b64::encoded_size(bytes.size()), '\0');
  b64::detail::encode_into(kernels, bytes, text.data());
  std::string in_place(bytes.begin(), bytes.end());
  in_place.resize(text.size(), '#');
  b64::detail::encode_in_place(kernels, in_place, bytes.size());
  EXPECT_EQ(in_place, text) << "encoded in place, " << bytes.size() << " bytes";
  return text;
}

std::vector<const Kernels*> available_kernels() {
  std::vector<const Kernels*> all{&b64::detail::scalar_kernels()};
  if (auto* avx2 = b64::detail::avx2_kernels()) all.push_back(avx2);
  return all;
}

class Base64 : public testing::TestWithParam<const Kernels*> {
 protected:
  const Kernels& kernels() const { return *GetParam(); }
  // Decodes into a new buffer and over a copy of the text: the same bytes
  // or the same error both ways.
  platform::Result<std::vector<std::uint8_t>> decode(std::string_view text) const {
    auto decoded = b64::detail::decode(kernels(), text);
    std::string copy(text);
    auto in_place = b64::detail::decode_in_place(kernels(), copy);
    EXPECT_EQ(in_place.has_value(), decoded.has_value()) << testing::PrintToString(std::string(text));
    if (decoded && in_place) {
      EXPECT_EQ(std::vector<std::uint8_t>(in_place->begin(), in_place->end()), *decoded);
      EXPECT_EQ(static_cast<void*>(in_place->data()), static_cast<void*>(copy.data()));
    } else if (!decoded && !in_place) {
      EXPECT_EQ(in_place.error(), decoded.error());
    }
    return decoded;
  }
};

INSTANTIATE_TEST_SUITE_P(Kernels, Base64, testing::ValuesIn(available_kernels()),
                         [](const auto& info) { return std::string(info.param->name); });

TEST_P(Base64, KnownTextsBothWays) {
  struct Case {
    std::string bytes, text;
  };
  const Case cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\x00\x00\x00", 3), "AAAA"},
      {"\xff\xff\xff", "////"},
      {"\xfb\xef\xbe", "++++"},
      {"SQLite format 3", "U1FMaXRlIGZvcm1hdCAz"},
      {std::string("SQLite format 3\0", 16), "U1FMaXRlIGZvcm1hdCAzAA=="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(encode_with(kernels(), bytes_of(c.bytes)), c.text);
    auto decoded = decode(c.text);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(*decoded, bytes_of(c.bytes));
  }
}

TEST_P(Base64, RejectsEveryNonCanonicalText) {
  struct Case {
    std::string text, message;
  };
  const Case cases[] = {
      // bytes outside the alphabet, blanks and line breaks included
      {"Zm9v\n", "Invalid symbol 10, offset 4."},
      {"Zm9v\r\nYmFy", "Invalid symbol 13, offset 4."},
      {"Zm 9v", "Invalid symbol 32, offset 2."},
      {" Zm9v", "Invalid symbol 32, offset 0."},
      {"Zm9v\t", "Invalid symbol 9, offset 4."},
      {"Zm9v-_==", "Invalid symbol 45, offset 4."},
      {"\xff", "Invalid symbol 255, offset 0."},
      {"Zm9v\xc3\xa9", "Invalid symbol 195, offset 4."},
      {std::string("Zm\0v", 4), "Invalid symbol 0, offset 2."},
      // "=" that is not the final padding
      {"=Zm9", "Invalid symbol 61, offset 0."},
      {"Zg==Zg==", "Invalid symbol 61, offset 2."},
      {"Zm9=v", "Invalid symbol 61, offset 3."},
      // a single symbol in the last group
      {"Z", "Invalid input length: 1"},
      {"Zm9vY", "Invalid input length: 5"},
      {"Z===", "Invalid input length: 1"},
      {"Z=", "Invalid input length: 1"},
      {"Zm9vZ==", "Invalid input length: 5"},
      // missing or extra padding
      {"Zg", "Invalid padding"},
      {"Zg=", "Invalid padding"},
      {"Zg===", "Invalid padding"},
      {"Zm8", "Invalid padding"},
      {"Zm8==", "Invalid padding"},
      {"Zm9v=", "Invalid padding"},
      {"Zm9v==", "Invalid padding"},
      {"=", "Invalid padding"},
      {"====", "Invalid padding"},
      // leftover bits of the last symbol
      {"Zh==", "Invalid last symbol 104, offset 1."},
      {"Z/==", "Invalid last symbol 47, offset 1."},
      {"Zm9=", "Invalid last symbol 57, offset 2."},
      {"Zm9vYmF=", "Invalid last symbol 70, offset 6."},
      // precedence: symbol, then length, then padding, then leftover bits
      {"Z!", "Invalid symbol 33, offset 1."},
      {"Zh!", "Invalid symbol 33, offset 2."},
      {"Z\n==", "Invalid symbol 10, offset 1."},
      {"Zm9vY\n", "Invalid symbol 10, offset 5."},
      {"Zh", "Invalid padding"},
      {"Zh=", "Invalid padding"},
      {"Zm9", "Invalid padding"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    auto decoded = decode(c.text);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error(), c.message);
  }
}

// Every byte outside the alphabet, at every offset of a text long enough
// for several vector steps and a scalar tail, is reported at its own offset;
// a second bad byte further on does not change the report.
TEST_P(Base64, ReportsTheFirstBadByteAtItsOwnOffset) {
  std::mt19937 rng(7);
  const std::string valid = encode_with(kernels(), random_bytes(150, rng));  // 200 characters
  for (int c = 0; c < 256; ++c) {
    if (kAlphabet.find(static_cast<char>(c)) != std::string::npos) continue;
    for (std::size_t offset = 0; offset < valid.size(); ++offset) {
      // An "=" in the last place would be padding, not a stray symbol.
      if (c == '=' && offset == valid.size() - 1) continue;
      std::string text = valid;
      text[offset] = static_cast<char>(c);
      if (offset + 9 < text.size()) text[offset + 9] = '*';
      auto decoded = decode(text);
      ASSERT_FALSE(decoded) << c << " at " << offset;
      ASSERT_EQ(decoded.error(),
                "Invalid symbol " + std::to_string(c) + ", offset " + std::to_string(offset) + ".")
          << c << " at " << offset;
    }
  }
}

// Decoding accepts exactly the texts that encoding gives back unchanged.
TEST_P(Base64, AcceptsATextExactlyWhenItsBytesEncodeBackToIt) {
  std::mt19937 rng(11);
  const std::string candidates = kAlphabet + "=";
  int accepted = 0, refused = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text = encode_with(kernels(), random_bytes(rng() % 70, rng));
    switch (rng() % 4) {
      case 0:  // one character replaced by another alphabet character or "="
        if (!text.empty()) text[rng() % text.size()] = candidates[rng() % candidates.size()];
        break;
      case 1:  // the last character dropped
        if (!text.empty()) text.pop_back();
        break;
      case 2:  // one more "="
        text += '=';
        break;
      default:  // the last symbol before the padding changed
        if (auto last = text.find_last_not_of('='); last != std::string::npos)
          text[last] = kAlphabet[rng() % 64];
        break;
    }
    auto decoded = decode(text);
    if (decoded) {
      ++accepted;
      ASSERT_EQ(encode_with(kernels(), *decoded), text);
    } else {
      ++refused;
      auto& scalar = b64::detail::scalar_kernels();
      ASSERT_EQ(b64::detail::decode(scalar, text).error(), decoded.error()) << text;
    }
  }
  // Both kinds were met often enough to mean something.
  EXPECT_GT(accepted, 1000);
  EXPECT_GT(refused, 1000);
}

TEST_P(Base64, RoundTripsEverySizeAndAgreesWithTheScalarLoops) {
  std::mt19937 rng(3);
  std::vector<std::size_t> sizes;
  for (std::size_t n = 0; n <= 400; ++n) sizes.push_back(n);
  sizes.push_back(1 << 20);
  sizes.push_back((1 << 20) + 1);
  for (std::size_t n : sizes) {
    SCOPED_TRACE(n);
    const auto bytes = random_bytes(n, rng);
    const std::string text = encode_with(kernels(), bytes);
    ASSERT_EQ(text, encode_with(b64::detail::scalar_kernels(), bytes));
    auto decoded = decode(text);
    ASSERT_TRUE(decoded) << decoded.error();
    ASSERT_EQ(*decoded, bytes);
  }
}

// The text lands exactly in the space given: a caller frames it with quotes.
TEST_P(Base64, WritesExactlyTheEncodedSize) {
  std::mt19937 rng(5);
  for (std::size_t n = 0; n <= 200; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(b64::encoded_size(n), (n + 2) / 3 * 4);
    const auto bytes = random_bytes(n, rng);
    std::string framed(b64::encoded_size(n) + 2, '"');
    b64::detail::encode_into(kernels(), bytes, framed.data() + 1);
    EXPECT_EQ(framed.front(), '"');
    EXPECT_EQ(framed.back(), '"');
    EXPECT_EQ(framed.find('"', 1), framed.size() - 1);
  }
}

TEST(Base64Public, UsesAWorkingKernelSet) {
  const std::string text = "U1FMaXRlIGZvcm1hdCAzAA==";
  auto decoded = b64::decode(text);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(b64::encode(*decoded), text);
  EXPECT_EQ(b64::decode("Zm9v\n").error(), "Invalid symbol 10, offset 4.");
  std::vector<std::uint8_t> big(100000, 0xa5);
  EXPECT_EQ(b64::decode(b64::encode(big)).value(), big);
}

}  // namespace
