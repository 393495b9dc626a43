// Database-like byte strings: the 16-byte SQLite header, then a pattern
// chosen by a seed, so two samples of one size differ in every block.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/codec/base64.h"

namespace zelkor::test {

inline std::string sample_db(std::size_t size, std::uint32_t seed = 1) {
  std::string bytes("SQLite format 3\0", 16);
  bytes.reserve(size);
  std::uint32_t state = seed * 2654435761u + 1;
  while (bytes.size() < size) {
    state = state * 1664525u + 1013904223u;
    bytes.push_back(static_cast<char>(state >> 24));
  }
  bytes.resize(size);
  return bytes;
}

inline std::string base64_of(const std::string& bytes) {
  return platform::base64::encode(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace zelkor::test
