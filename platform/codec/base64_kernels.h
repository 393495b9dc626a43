// The inner loops of the Base64 codec, one set per instruction set. The
// public functions in base64.h pick the best set the processor has; tests
// and benchmarks reach every set through here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/core/result.h"

namespace platform::base64::detail {

inline constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

struct Kernels {
  const char* name;
  // Encodes `size` bytes, a multiple of 3, into size / 3 * 4 characters.
  void (*encode_groups)(const std::uint8_t* in, std::size_t size, char* out);
  // Decodes whole groups of four symbols from `size` characters, a multiple
  // of 4, and stops before the first group that holds a byte outside the
  // alphabet. Returns the number of characters decoded (a multiple of 4).
  std::size_t (*decode_groups)(const char* in, std::size_t size, std::uint8_t* out);
};

const Kernels& scalar_kernels();
// Null when the processor (or the system) does not offer AVX2.
const Kernels* avx2_kernels();
// The set the public functions use.
const Kernels& best_kernels();

// The whole codec around a given set.
void encode_into(const Kernels& kernels, std::span<const std::uint8_t> bytes, char* out);
void encode_in_place(const Kernels& kernels, std::span<char> buffer, std::size_t size);
Result<std::vector<std::uint8_t>> decode(const Kernels& kernels, std::string_view text);
Result<std::span<std::uint8_t>> decode_in_place(const Kernels& kernels, std::span<char> text);

// The value of one alphabet symbol, or -1 for any other byte.
int symbol_value(unsigned char c);

}  // namespace platform::base64::detail
