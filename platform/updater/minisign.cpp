/*
 * Reads minisign public-key and signature files, given as text or as the Base64 of the whole file,
 * and checks a message against them with libsodium Ed25519. Parsing splits lines, checks the
 * comment prefixes, Base64-decodes the key and signature lines and slices fixed offsets into
 * arrays; at parse time only lengths and the algorithm bytes are checked. verify then compares key
 * ids, checks the message or its BLAKE2b-512 hash, and checks the global signature over the
 * signature and trusted comment.
 */
#include "platform/updater/minisign.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include <sodium.h>

namespace platform::updater::minisign {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

// Strict Base64 (standard alphabet, "=" padding, nothing else) through libsodium.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  // Three decoded bytes per four characters, plus three spare, bound the output for any input
  // length: 56 characters give room for 45.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  // The null ignore set makes any whitespace or any character outside the alphabet a failure.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

// Splits into lines; "\r\n" endings and empty lines at the end are accepted.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

template <std::size_t N>
std::array<std::uint8_t, N> take(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  std::array<std::uint8_t, N> out{};
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), N, out.begin());
  return out;
}

bool sodium_ready() { return sodium_init() >= 0; }

}  // namespace

std::string key_id_text(const KeyId& id) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  // Walking from the last byte prints a little-endian number in big-endian text: id 01 00 00 00 00
  // 00 00 00 prints as "1" once the leading zeros are stripped.
  for (auto it = id.rbegin(); it != id.rend(); ++it) {
    text += kHex[*it >> 4];
    text += kHex[*it & 0xF];
  }
  // Like minisign's own "%" PRIX64: no leading zeros.
  const std::size_t first = text.find_first_not_of('0');
  return first == std::string::npos ? "0" : text.substr(first);
}

Result<PublicKey> parse_public_key(std::string_view file_text) {
  const auto lines = lines_of(file_text);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrusted)) {
    return error("the public key is not a minisign public-key file (two lines: a comment, the key)");
  }
  const auto bytes = base64_decode(lines[1]);
  // 42 bytes are the two algorithm bytes, the eight-byte key id and the 32-byte key, so the key id
  // sits at offset 2 and the key at 10.
  if (!bytes || bytes->size() != 42) return error("the public key's key line is not the Base64 of 42 bytes");
  if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') return error("the public key is not an Ed25519 minisign key");
  PublicKey key;
  key.key_id = take<8>(*bytes, 2);
  key.key = take<32>(*bytes, 10);
  return key;
}

Result<PublicKey> decode_public_key(std::string_view base64_of_file) {
  const auto file = base64_decode(base64_of_file);
  if (!file) return error("the public key is not Base64");
  return parse_public_key(std::string_view(reinterpret_cast<const char*>(file->data()), file->size()));
}

Result<Signature> parse_signature(std::string_view file_text) {
  const auto lines = lines_of(file_text);
  if (lines.size() != 4) return error("the signature file does not have its four lines");
  if (!lines[0].starts_with(kUntrusted)) return error("the signature file's first line is not an untrusted comment");
  if (!lines[2].starts_with(kTrusted)) return error("the signature file's third line is not a trusted comment");

  const auto sig = base64_decode(lines[1]);
  // 74 bytes are the two algorithm bytes, the key id and the 64-byte signature.
  if (!sig || sig->size() != 74) return error("the signature line is not the Base64 of 74 bytes");
  Signature out;
  if ((*sig)[0] == 'E' && (*sig)[1] == 'd') {
    out.algorithm = Algorithm::legacy;
  } else if ((*sig)[0] == 'E' && (*sig)[1] == 'D') {
    out.algorithm = Algorithm::prehashed;
  } else {
    return error("the signature uses an unknown algorithm");
  }
  out.key_id = take<8>(*sig, 2);
  out.signature = take<64>(*sig, 10);
  // The comment text after the prefix is kept exactly, because the global signature covers these
  // bytes.
  out.trusted_comment = std::string(lines[2].substr(kTrusted.size()));

  const auto global = base64_decode(lines[3]);
  if (!global || global->size() != 64) return error("the trusted comment's signature is not the Base64 of 64 bytes");
  out.global_signature = take<64>(*global, 0);
  return out;
}

Result<Signature> decode_signature(std::string_view base64_of_file) {
  const auto file = base64_decode(base64_of_file);
  if (!file) return error("the signature is not Base64");
  return parse_signature(std::string_view(reinterpret_cast<const char*>(file->data()), file->size()));
}

Result<void> verify(const PublicKey& key, const Signature& sig, std::span<const std::uint8_t> message) {
  if (!sodium_ready()) return error("libsodium cannot be initialised");
  // 1. The signature must come from the configured key.
  if (sig.key_id != key.key_id) {
    return error("the package was signed with another key (key id " + key_id_text(sig.key_id) + ", expected " +
                 key_id_text(key.key_id) + ")");
  }
  // 2. The package, or its BLAKE2b-512 hash for a prehashed signature.
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
  std::span<const std::uint8_t> signed_bytes = message;
  if (sig.algorithm == Algorithm::prehashed) {
    // The unkeyed digest fills the whole 64-byte buffer; this BLAKE2b-512 hash is what "ED"
    // signatures sign.
    crypto_generichash(hash.data(), hash.size(), message.data(), message.size(), nullptr, 0);
    signed_bytes = hash;
  }
  if (crypto_sign_verify_detached(sig.signature.data(), signed_bytes.data(), signed_bytes.size(), key.key.data()) != 0) {
    return error("the package signature does not verify");
  }
  // 3. The trusted comment, bound to this signature.
  std::vector<std::uint8_t> global(sig.signature.begin(), sig.signature.end());
  global.insert(global.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  if (crypto_sign_verify_detached(sig.global_signature.data(), global.data(), global.size(), key.key.data()) != 0) {
    return error("the trusted comment's signature does not verify");
  }
  return {};
}

}  // namespace platform::updater::minisign
