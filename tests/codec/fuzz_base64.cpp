// Strict decoding accepts a text exactly when it is the encoding of some
// bytes, and every instruction-set variant gives the same answer, into a
// new buffer and in place (decoding over the text, encoding over the bytes).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/codec/base64.h"
#include "platform/codec/base64_kernels.h"

namespace {

namespace detail = platform::base64::detail;

std::string encode(const detail::Kernels& kernels, const std::vector<std::uint8_t>& bytes) {
  std::string text(platform::base64::encoded_size(bytes.size()), '\0');
  detail::encode_into(kernels, bytes, text.data());
  return text;
}

// The only bytes a text could be the encoding of: its symbols' bits taken
// eight at a time, padding and leftover bits ignored.
std::vector<std::uint8_t> loose_bytes(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  unsigned bits = 0, count = 0;
  for (char c : text) {
    const int value = detail::symbol_value(static_cast<unsigned char>(c));
    if (value < 0) continue;
    bits = (bits << 6) | static_cast<unsigned>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes.push_back(static_cast<std::uint8_t>(bits >> count));
    }
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto& scalar = detail::scalar_kernels();
  auto decoded = detail::decode(scalar, text);
  if (decoded) {
    if (encode(scalar, *decoded) != text) std::abort();
  } else {
    if (encode(scalar, loose_bytes(text)) == text) std::abort();
  }
  std::vector<const detail::Kernels*> all{&scalar};
  if (const auto* avx2 = detail::avx2_kernels()) all.push_back(avx2);
  for (const auto* kernels : all) {
    auto other = detail::decode(*kernels, text);
    if (other.has_value() != decoded.has_value()) std::abort();
    if (decoded && (*other != *decoded || encode(*kernels, *decoded) != text)) std::abort();
    if (!decoded && other.error() != decoded.error()) std::abort();

    std::string copy(text);
    auto in_place = detail::decode_in_place(*kernels, copy);
    if (in_place.has_value() != decoded.has_value()) std::abort();
    if (!decoded && in_place.error() != decoded.error()) std::abort();
    if (decoded && !std::equal(in_place->begin(), in_place->end(), decoded->begin(), decoded->end())) std::abort();

    // The input taken as bytes, encoded over themselves.
    std::string room(text);
    room.resize(platform::base64::encoded_size(size));
    detail::encode_in_place(*kernels, room, size);
    if (room != encode(*kernels, std::vector<std::uint8_t>(data, data + size))) std::abort();
  }
  return 0;
}
