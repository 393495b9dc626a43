// The codec around the inner loops: the partial last group, the padding,
// and the error texts in their order of precedence.
#include "platform/codec/base64.h"

#include <algorithm>

#include "platform/codec/base64_kernels.h"

namespace platform::base64 {

namespace detail {

namespace {

std::string invalid_symbol(std::string_view text, std::size_t offset) {
  return "Invalid symbol " + std::to_string(static_cast<unsigned char>(text[offset])) + ", offset " +
         std::to_string(offset) + ".";
}

std::string invalid_last_symbol(std::string_view text, std::size_t offset) {
  return "Invalid last symbol " + std::to_string(static_cast<unsigned char>(text[offset])) +
         ", offset " + std::to_string(offset) + ".";
}

}  // namespace

void encode_into(const Kernels& kernels, std::span<const std::uint8_t> bytes, char* out) {
  const std::size_t whole = bytes.size() / 3 * 3;
  kernels.encode_groups(bytes.data(), whole, out);
  out += whole / 3 * 4;
  const std::uint8_t* rest = bytes.data() + whole;
  switch (bytes.size() - whole) {
    case 1:
      out[0] = kAlphabet[rest[0] >> 2];
      out[1] = kAlphabet[(rest[0] & 0x03) << 4];
      out[2] = '=';
      out[3] = '=';
      break;
    case 2:
      out[0] = kAlphabet[rest[0] >> 2];
      out[1] = kAlphabet[((rest[0] & 0x03) << 4) | (rest[1] >> 4)];
      out[2] = kAlphabet[(rest[1] & 0x0f) << 2];
      out[3] = '=';
      break;
    default:
      break;
  }
}

namespace {

// The number of bytes `symbols` symbols (padding not counted) decode to.
std::size_t decoded_size(std::size_t symbols) {
  const std::size_t rest = symbols % 4;
  return symbols / 4 * 3 + (rest >= 2 ? rest - 1 : 0);
}

std::size_t symbols_of(std::string_view text) {
  // The final padding is the run of "=" that ends the text; every other "="
  // is a byte outside the alphabet.
  std::size_t padding = 0;
  while (padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  return text.size() - padding;
}

// Decodes into `out`, which may be the text itself: every group is read
// before its bytes are stored, and a store never reaches text not read yet
// (the kernels store at most 8 bytes past their output, which stays 25% short
// of the input). Returns the number of bytes.
Result<std::size_t> decode_to(const Kernels& kernels, std::string_view text, std::uint8_t* out) {
  const std::size_t symbols = symbols_of(text);
  const std::size_t padding = text.size() - symbols;
  const std::size_t whole = symbols / 4 * 4;
  const std::size_t rest = symbols - whole;
  const std::size_t decoded = kernels.decode_groups(text.data(), whole, out);

  // 1. The first byte outside the alphabet: somewhere in the group the
  //    kernel stopped at, or among the symbols after the last whole group.
  for (std::size_t i = decoded; i < symbols; ++i) {
    if (symbol_value(static_cast<unsigned char>(text[i])) < 0) return error(invalid_symbol(text, i));
  }
  // 2. A single symbol carries only six bits: not even one byte.
  if (rest == 1) return error("Invalid input length: " + std::to_string(symbols));
  // 3. Canonical padding fills the last group up to four characters.
  if (padding != (4 - rest) % 4) return error("Invalid padding");
  // 4. The bits of the last symbol that no byte takes must be zero.
  const auto value = [&](std::size_t i) {
    return static_cast<unsigned>(symbol_value(static_cast<unsigned char>(text[i])));
  };
  std::uint8_t* tail = out + whole / 4 * 3;
  if (rest == 2) {
    const unsigned a = value(whole), b = value(whole + 1);
    if (b & 0x0f) return error(invalid_last_symbol(text, whole + 1));
    tail[0] = static_cast<std::uint8_t>((a << 2) | (b >> 4));
  } else if (rest == 3) {
    const unsigned a = value(whole), b = value(whole + 1), c = value(whole + 2);
    if (c & 0x03) return error(invalid_last_symbol(text, whole + 2));
    tail[0] = static_cast<std::uint8_t>((a << 2) | (b >> 4));
    tail[1] = static_cast<std::uint8_t>(((b & 0x0f) << 4) | (c >> 2));
  }
  return decoded_size(symbols);
}

}  // namespace

Result<std::vector<std::uint8_t>> decode(const Kernels& kernels, std::string_view text) {
  std::vector<std::uint8_t> out(decoded_size(symbols_of(text)));
  if (auto decoded = decode_to(kernels, text, out.data()); !decoded) return error(std::move(decoded.error()));
  return out;
}

Result<std::span<std::uint8_t>> decode_in_place(const Kernels& kernels, std::span<char> text) {
  auto* out = reinterpret_cast<std::uint8_t*>(text.data());
  auto decoded = decode_to(kernels, {text.data(), text.size()}, out);
  if (!decoded) return error(std::move(decoded.error()));
  return std::span<std::uint8_t>(out, *decoded);
}

// From the end backwards, a piece at a time: the text of bytes [a, a + n)
// lands at 4a/3, which is past the piece's own bytes while n <= a/3, and
// over bytes already encoded otherwise never. The first few bytes, where
// no piece is that small, go through a copy on the stack.
void encode_in_place(const Kernels& kernels, std::span<char> buffer, std::size_t size) {
  auto* bytes = reinterpret_cast<std::uint8_t*>(buffer.data());
  const std::size_t whole = size / 3 * 3;
  // The partial last group first: its text ends the buffer's text.
  if (size > whole) {
    std::uint8_t last[2] = {bytes[whole], size - whole == 2 ? bytes[whole + 1] : std::uint8_t{0}};
    encode_into(kernels, std::span<const std::uint8_t>(last, size - whole), buffer.data() + whole / 3 * 4);
  }
  constexpr std::size_t kPiece = 3 * 64 * 1024;
  constexpr std::size_t kHead = 96;
  std::size_t left = whole;
  while (left > kHead) {
    const std::size_t piece = std::min(kPiece, left / 4 / 3 * 3);
    const std::size_t from = left - piece;
    kernels.encode_groups(bytes + from, piece, buffer.data() + from / 3 * 4);
    left = from;
  }
  std::uint8_t head[kHead];
  std::copy_n(bytes, left, head);
  kernels.encode_groups(head, left, buffer.data());
}

const Kernels& best_kernels() {
  static const Kernels& chosen = [] () -> const Kernels& {
    if (const Kernels* avx2 = avx2_kernels()) return *avx2;
    return scalar_kernels();
  }();
  return chosen;
}

}  // namespace detail

void encode_into(std::span<const std::uint8_t> bytes, char* out) {
  detail::encode_into(detail::best_kernels(), bytes, out);
}

std::string encode(std::span<const std::uint8_t> bytes) {
  std::string text(encoded_size(bytes.size()), '\0');
  encode_into(bytes, text.data());
  return text;
}

Result<std::vector<std::uint8_t>> decode(std::string_view text) {
  return detail::decode(detail::best_kernels(), text);
}

void encode_in_place(std::span<char> buffer, std::size_t size) {
  detail::encode_in_place(detail::best_kernels(), buffer, size);
}

Result<std::span<std::uint8_t>> decode_in_place(std::span<char> text) {
  return detail::decode_in_place(detail::best_kernels(), text);
}

}  // namespace platform::base64
