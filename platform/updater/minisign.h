// minisign public keys and signature files, and their verification with libsodium.
//
// A public-key file:             A signature file (minisign -S):
//   untrusted comment: <text>      untrusted comment: <text>
//   base64("Ed" id[8] pk[32])      base64(alg[2] id[8] sig[64])
//                                  trusted comment: <text>
//                                  base64(global_sig[64])
//
// alg "Ed" signs the file itself, "ED" its BLAKE2b-512 hash; the global
// signature covers sig[64] followed by the trusted comment's text.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/core/result.h"

namespace platform::updater::minisign {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

enum class Algorithm { legacy, prehashed };  // "Ed", "ED"

struct Signature {
  Algorithm algorithm = Algorithm::prehashed;
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // without the "trusted comment: " prefix
  std::array<std::uint8_t, 64> global_signature{};
};

// The key id as minisign prints it: the eight bytes read as a little-endian
// number, in upper-case hexadecimal without leading zeros.
[[nodiscard]] std::string key_id_text(const KeyId& id);

[[nodiscard]] Result<PublicKey> parse_public_key(std::string_view file_text);
// The Base64 of a whole public-key file, as the updater is configured with.
[[nodiscard]] Result<PublicKey> decode_public_key(std::string_view base64_of_file);

[[nodiscard]] Result<Signature> parse_signature(std::string_view file_text);
// The Base64 of a whole signature file, as an update manifest carries it.
[[nodiscard]] Result<Signature> decode_signature(std::string_view base64_of_file);

// Checks the key id, the signature of `message` and the trusted comment's
// global signature, in that order.
[[nodiscard]] Result<void> verify(const PublicKey& key, const Signature& sig, std::span<const std::uint8_t> message);

}  // namespace platform::updater::minisign
