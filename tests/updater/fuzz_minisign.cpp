// libFuzzer target: minisign public-key and signature files, as text and
// as the Base64 the configuration and the manifest carry. Whatever parses
// is written out again as minisign writes it and parses to the same
// thing, and a parsed signature never verifies under a key nobody holds
// the secret of.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/codec/base64.h"
#include "platform/updater/minisign.h"

namespace minisign = platform::updater::minisign;

namespace {

std::string line_of(std::string_view prefix, std::span<const std::uint8_t> head, std::span<const std::uint8_t> tail) {
  std::vector<std::uint8_t> bytes(head.begin(), head.end());
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  return std::string(prefix) + platform::base64::encode(bytes) + "\n";
}

std::span<const std::uint8_t> text_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

void check_key(const minisign::PublicKey& key) {
  std::vector<std::uint8_t> head = {'E', 'd'};
  head.insert(head.end(), key.key_id.begin(), key.key_id.end());
  const std::string file = "untrusted comment: minisign public key\n" + line_of("", head, key.key);
  const auto again = minisign::parse_public_key(file);
  if (!again || again->key_id != key.key_id || again->key != key.key) std::abort();
}

void check_signature(const minisign::Signature& sig, std::string_view message) {
  std::vector<std::uint8_t> head = {'E', static_cast<std::uint8_t>(sig.algorithm == minisign::Algorithm::legacy ? 'd' : 'D')};
  head.insert(head.end(), sig.key_id.begin(), sig.key_id.end());
  const std::string file = "untrusted comment: signature\n" + line_of("", head, sig.signature) + "trusted comment: " +
                           sig.trusted_comment + "\n" + line_of("", {}, sig.global_signature);
  const auto again = minisign::parse_signature(file);
  if (!again || again->algorithm != sig.algorithm || again->key_id != sig.key_id ||
      again->signature != sig.signature || again->trusted_comment != sig.trusted_comment ||
      again->global_signature != sig.global_signature)
    std::abort();
  // The key id matches, so verification goes as far as the signature.
  minisign::PublicKey stranger;
  stranger.key_id = sig.key_id;
  stranger.key.fill(0x5a);
  if (minisign::verify(stranger, sig, text_bytes(message))) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto key = minisign::parse_public_key(text)) check_key(*key);
  if (auto key = minisign::decode_public_key(text)) check_key(*key);
  if (auto sig = minisign::parse_signature(text)) check_signature(*sig, text);
  if (auto sig = minisign::decode_signature(text)) check_signature(*sig, text);
  return 0;
}
