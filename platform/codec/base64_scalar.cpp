// Table-driven Base64 loops for any processor: the fallback, the tail after
// the vector loops, and the reference the vector loops are tested against.
#include <array>
#include <cstring>

#include "platform/codec/base64_kernels.h"

namespace platform::base64::detail {

namespace {

constexpr std::array<std::int8_t, 256> make_values() {
  std::array<std::int8_t, 256> values{};
  for (auto& v : values) v = -1;
  for (int i = 0; i < 64; ++i) values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return values;
}
constexpr auto kValues = make_values();

// Two characters for every twelve bits: one lookup per half of a group.
constexpr std::array<char, 8192> make_pairs() {
  std::array<char, 8192> pairs{};
  for (int i = 0; i < 4096; ++i) {
    pairs[2 * i] = kAlphabet[i >> 6];
    pairs[2 * i + 1] = kAlphabet[i & 0x3f];
  }
  return pairs;
}
constexpr auto kPairs = make_pairs();

// A symbol's value already shifted to its place in the 24 bits of a group;
// a byte outside the alphabet sets bit 24, which no valid group reaches.
constexpr std::uint32_t kInvalid = 1u << 24;
constexpr std::array<std::array<std::uint32_t, 256>, 4> make_placed() {
  std::array<std::array<std::uint32_t, 256>, 4> placed{};
  for (int position = 0; position < 4; ++position) {
    for (int c = 0; c < 256; ++c) {
      const int v = kValues[c];
      placed[position][c] = v < 0 ? kInvalid : static_cast<std::uint32_t>(v) << (18 - 6 * position);
    }
  }
  return placed;
}
constexpr auto kPlaced = make_placed();

void encode_groups_scalar(const std::uint8_t* in, std::size_t size, char* out) {
  for (std::size_t i = 0; i < size; i += 3, out += 4) {
    const std::uint32_t group = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
    std::memcpy(out, &kPairs[2 * (group >> 12)], 2);
    std::memcpy(out + 2, &kPairs[2 * (group & 0xfff)], 2);
  }
}

std::size_t decode_groups_scalar(const char* in, std::size_t size, std::uint8_t* out) {
  const auto* s = reinterpret_cast<const unsigned char*>(in);
  std::size_t i = 0;
  for (; i < size; i += 4, out += 3) {
    const std::uint32_t group = kPlaced[0][s[i]] | kPlaced[1][s[i + 1]] | kPlaced[2][s[i + 2]] | kPlaced[3][s[i + 3]];
    if (group & kInvalid) break;
    out[0] = static_cast<std::uint8_t>(group >> 16);
    out[1] = static_cast<std::uint8_t>(group >> 8);
    out[2] = static_cast<std::uint8_t>(group);
  }
  return i;
}

constexpr Kernels kScalar{"scalar", encode_groups_scalar, decode_groups_scalar};

}  // namespace

int symbol_value(unsigned char c) { return kValues[c]; }

const Kernels& scalar_kernels() { return kScalar; }

}  // namespace platform::base64::detail
