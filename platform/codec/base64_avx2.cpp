// AVX2 Base64 loops: 24 bytes to 32 characters and back per step, the few
// groups at the end left to the scalar loops. Compiled for AVX2 function by
// function, so the rest of the program keeps the baseline instruction set;
// avx2_kernels() offers them only when the processor has AVX2.
#include <immintrin.h>

#include "platform/codec/base64_kernels.h"

namespace platform::base64::detail {

namespace {

#define ZELKOR_AVX2 __attribute__((target("avx2")))

// Encoding. Each 32-bit lane gets the three bytes b0 b1 b2 of one group as
// b1 b0 b2 b1, so that its two 16-bit halves are (b0 b1) and (b1 b2): the
// four 6-bit indices then sit at fixed bit positions of those halves, and
// one high and one low multiplication move each to the bottom of its byte.
ZELKOR_AVX2 inline __m256i indices_of(__m256i lanes) {
  const __m256i spread = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10,  //
                                          1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
  const __m256i v = _mm256_shuffle_epi8(lanes, spread);
  // Index 0 is bits 15..10 of (b0 b1), index 2 bits 11..6 of (b1 b2): shift right 10 and 6.
  const __m256i indices_0_2 = _mm256_mulhi_epu16(_mm256_and_si256(v, _mm256_set1_epi32(0x0fc0fc00)),
                                                 _mm256_set1_epi32(0x04000040));
  // Index 1 is bits 9..4 of (b0 b1), index 3 bits 5..0 of (b1 b2): shift left 4 and 8.
  const __m256i indices_1_3 = _mm256_mullo_epi16(_mm256_and_si256(v, _mm256_set1_epi32(0x003f03f0)),
                                                   _mm256_set1_epi32(0x01000010));
  return _mm256_or_si256(indices_0_2, indices_1_3);
}

// Index to character by adding an offset chosen by the index's range:
// 0..25 +'A', 26..51 +('a'-26), 52..61 +('0'-52), 62 +('+'-62), 63 +('/'-63).
ZELKOR_AVX2 inline __m256i characters_of(__m256i indices) {
  const __m256i offsets = _mm256_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                           '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62,
                                           '/' - 63, 'A', 0, 0,  //
                                           'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                           '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62,
                                           '/' - 63, 'A', 0, 0);
  // 0 for 0..51, 1..12 for 52..63; then 13 for the upper-case range 0..25.
  __m256i range = _mm256_subs_epu8(indices, _mm256_set1_epi8(51));
  const __m256i upper = _mm256_cmpgt_epi8(_mm256_set1_epi8(26), indices);
  range = _mm256_or_si256(range, _mm256_and_si256(upper, _mm256_set1_epi8(13)));
  return _mm256_add_epi8(indices, _mm256_shuffle_epi8(offsets, range));
}

ZELKOR_AVX2 void encode_groups_avx2(const std::uint8_t* in, std::size_t size, char* out) {
  std::size_t i = 0;
  // Two 16-byte loads of which 12 bytes each are used: the second ends 28
  // bytes after the step's start.
  for (; size - i >= 32; i += 24, out += 32) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 12));
    const __m256i lanes = _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), characters_of(indices_of(lanes)));
  }
  scalar_kernels().encode_groups(in + i, size - i, out);
}

// Decoding. A byte is classified by its two nibbles: every low nibble lists
// the high-nibble classes in which it is not a symbol, every high nibble
// names its class (or 0x10, a class no byte is valid in). A byte is a
// symbol when the two share no bit.
//   class 0x01: 0x2_ ("+" at B, "/" at F)   class 0x02: 0x3_ (digits at 0..9)
//   class 0x04: 0x4_, 0x6_ (letters at 1..F) class 0x08: 0x5_, 0x7_ (letters at 0..A)
ZELKOR_AVX2 inline __m256i invalid_bits(__m256i chars, __m256i high_nibbles) {
  const __m256i by_low = _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13,
                                          0x1a, 0x1b, 0x1b, 0x1b, 0x1a,  //
                                          0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13,
                                          0x1a, 0x1b, 0x1b, 0x1b, 0x1a);
  const __m256i by_high = _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10,
                                           0x10, 0x10, 0x10, 0x10, 0x10,  //
                                           0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10,
                                           0x10, 0x10, 0x10, 0x10, 0x10);
  const __m256i low_nibbles = _mm256_and_si256(chars, _mm256_set1_epi8(0x0f));
  return _mm256_and_si256(_mm256_shuffle_epi8(by_low, low_nibbles), _mm256_shuffle_epi8(by_high, high_nibbles));
}

// Symbol to value by adding an offset chosen by the high nibble; "/" shares
// its nibble with "+" and is told apart by stepping its index down by one.
ZELKOR_AVX2 inline __m256i values_of(__m256i chars, __m256i high_nibbles) {
  const __m256i offsets = _mm256_setr_epi8(0, 63 - '/', 62 - '+', 52 - '0', -'A', 15 - 'P', 26 - 'a', 41 - 'p',
                                           0, 0, 0, 0, 0, 0, 0, 0,  //
                                           0, 63 - '/', 62 - '+', 52 - '0', -'A', 15 - 'P', 26 - 'a', 41 - 'p',
                                           0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i is_slash = _mm256_cmpeq_epi8(chars, _mm256_set1_epi8('/'));
  return _mm256_add_epi8(chars, _mm256_shuffle_epi8(offsets, _mm256_add_epi8(high_nibbles, is_slash)));
}

// Four 6-bit values per lane to three bytes: (v0 v1) and (v2 v3) by one
// multiply-add, the 24 bits by a second, then the bytes of each lane in
// order and the two lanes' 12 bytes side by side.
ZELKOR_AVX2 inline __m256i bytes_of(__m256i values) {
  const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
  const __m256i groups = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
  const __m256i in_order = _mm256_shuffle_epi8(
      groups, _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,  //
                               2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
  return _mm256_permutevar8x32_epi32(in_order, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
}

ZELKOR_AVX2 std::size_t decode_groups_avx2(const char* in, std::size_t size, std::uint8_t* out) {
  std::size_t i = 0;
  // Each step stores 32 bytes of which 24 are output: it runs while at
  // least 44 characters remain, so the 8 extra bytes fall on output that a
  // later step or the scalar tail overwrites.
  for (; size - i >= 44; i += 32, out += 24) {
    const __m256i chars = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    const __m256i high_nibbles = _mm256_and_si256(_mm256_srli_epi32(chars, 4), _mm256_set1_epi8(0x0f));
    const __m256i bad = invalid_bits(chars, high_nibbles);
    // The scalar loop below finds the exact group.
    if (!_mm256_testz_si256(bad, bad)) break;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), bytes_of(values_of(chars, high_nibbles)));
  }
  return i + scalar_kernels().decode_groups(in + i, size - i, out);
}

#undef ZELKOR_AVX2

constexpr Kernels kAvx2{"avx2", encode_groups_avx2, decode_groups_avx2};

}  // namespace

const Kernels* avx2_kernels() {
  static const bool supported = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return supported ? &kAvx2 : nullptr;
}

}  // namespace platform::base64::detail
