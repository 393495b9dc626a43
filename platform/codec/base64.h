// Base64 with the standard alphabet (A-Z a-z 0-9 + /) and "=" padding.
//
// Decoding is strict: the text must be exactly what `encode` writes for
// some bytes. The first fault found is reported, in this order: a byte
// outside the alphabet (blanks, line breaks and any "=" that is not the
// final padding included), a symbol count that leaves a single symbol in
// the last group, missing or extra padding, non-zero leftover bits in the
// last symbol. Offsets count bytes from the start of the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"

namespace platform::base64 {

// 4 * ceil(size / 3).
constexpr std::size_t encoded_size(std::size_t size) { return (size + 2) / 3 * 4; }

// Writes exactly encoded_size(bytes.size()) characters at `out`, no
// terminator, so the text can go straight into a larger buffer.
void encode_into(std::span<const std::uint8_t> bytes, char* out);

std::string encode(std::span<const std::uint8_t> bytes);

// Encodes the first `size` bytes of `buffer` over themselves: afterwards
// buffer[0, encoded_size(size)) holds the text. `buffer` must have room for
// it. Lets a reply be built in the memory its bytes were read into.
void encode_in_place(std::span<char> buffer, std::size_t size);

// Error texts: "Invalid symbol {byte}, offset {offset}.",
// "Invalid input length: {symbols}", "Invalid padding",
// "Invalid last symbol {byte}, offset {offset}.".
Result<std::vector<std::uint8_t>> decode(std::string_view text);

// Decodes `text` over itself and returns the bytes, which begin where the
// text did. The errors are decode's; after one, the text is partly
// overwritten. For a text the caller consumes, so no second buffer is needed.
Result<std::span<std::uint8_t>> decode_in_place(std::span<char> text);

}  // namespace platform::base64
