// minisign key and signature files: reading them and verifying with them.
#include "platform/updater/minisign.h"

#include <sodium.h>

#include <fstream>
#include <functional>
#include <sstream>

#include <gtest/gtest.h>

#include "build_settings.h"

namespace zelkor::test {
namespace {

using namespace platform::updater;
using namespace platform::updater::minisign;

// Made once with the real minisign 0.11 and a throwaway key pair:
// printf 'zelkor package\n' > m; minisign -S [-l] -m m -t "zelkor-desktop 1.4.0"
constexpr std::string_view kMessage = "zelkor package\n";
// The key for both known-answer signature files below; its key id text is checked in the first
// known-answer test.
constexpr std::string_view kPublicKeyFile =
    "untrusted comment: minisign public key A68763DB77E7A46\n"
    "RWRGen63PXZoCtSMmzmDIdg3mFI7Ue9HD1tVowSyTlentQRng8YI+z0n\n";
// The prehashed and legacy files sign the same message with the same trusted comment; only their
// second and fourth lines differ.
constexpr std::string_view kPrehashedFile =
    "untrusted comment: signature from minisign secret key\n"
    "RURGen63PXZoCuEEilWvLpvDBPjteMUq5cwiwzPNtRzIXbWK611US5ZYCCaCrvw6MasOEQAw+22t/4E/XCSl1s0MVatsKuA7sA8=\n"
    "trusted comment: zelkor-desktop 1.4.0\n"
    "yi3A6ve80ya+46PUI68Uc+ZqWq69pSGEovNdbrDuh9+WAFJOVcCoeKspzCvVaJ2bzlnS1lrBQ2n4CVpsV0YRBQ==\n";
constexpr std::string_view kLegacyFile =
    "untrusted comment: signature from minisign secret key\n"
    "RWRGen63PXZoCiOHyZbn9J08LJYLbuKNpf1E/0Izp1hyQNmDOBaukGFUUfWtV3uBLP9KXIq+ZM7o27ZehQI9XX2q/yZpBKnQtAc=\n"
    "trusted comment: zelkor-desktop 1.4.0\n"
    "NdrrUK1Zy1mLcBr9vXTRCJUY393ltL/80lgMTB6VNvCjt7Z1AW3hEc9I+DBmnsBXwvQ0H4KeTdxssK58Fc6+AA==\n";

std::span<const std::uint8_t> bytes_of(std::string_view s) {
  // Views the characters as bytes without copying; the span is valid only while s is.
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string b64(std::span<const std::uint8_t> bytes) {
  // The length libsodium reports includes room for a terminating NUL.
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // the terminating NUL
  return out;
}

std::string b64(std::string_view s) { return b64(bytes_of(s)); }

// A key pair made with libsodium, writing files the way minisign does.
struct Signer {
  std::array<std::uint8_t, 32> pk{};
  std::array<std::uint8_t, 64> sk{};
  KeyId id{};

  // sodium_init must succeed before other libsodium calls; each Signer gets a fresh key pair and a
  // random key id.
  Signer() {
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(pk.data(), sk.data());
    randombytes_buf(id.data(), id.size());
  }

  std::string public_key_file() const {
    // The key line holds the two algorithm bytes "Ed", the key id and the 32-byte public key, the
    // 42 bytes the malformed-key test expects.
    std::vector<std::uint8_t> line{'E', 'd'};
    line.insert(line.end(), id.begin(), id.end());
    line.insert(line.end(), pk.begin(), pk.end());
    return "untrusted comment: minisign public key " + key_id_text(id) + "\n" + b64(line) + "\n";
  }

  std::string signature_file(std::string_view message, Algorithm alg, std::string_view trusted) const {
    std::array<std::uint8_t, 64> hash{};
    std::span<const std::uint8_t> signed_bytes = bytes_of(message);
    // For a prehashed signature the 64-byte BLAKE2b hash of the message is signed instead of the
    // message itself.
    if (alg == Algorithm::prehashed) {
      crypto_generichash(hash.data(), hash.size(), signed_bytes.data(), signed_bytes.size(), nullptr, 0);
      signed_bytes = hash;
    }
    std::array<std::uint8_t, 64> sig{};
    crypto_sign_detached(sig.data(), nullptr, signed_bytes.data(), signed_bytes.size(), sk.data());
    // The second byte tells the verifier which form was signed: 'D' for prehashed, 'd' for legacy.
    std::vector<std::uint8_t> line{'E', static_cast<std::uint8_t>(alg == Algorithm::prehashed ? 'D' : 'd')};
    line.insert(line.end(), id.begin(), id.end());
    line.insert(line.end(), sig.begin(), sig.end());
    // The global signature covers the 64 signature bytes followed by the trusted comment, which
    // binds the comment to this particular signature.
    std::vector<std::uint8_t> global_message(sig.begin(), sig.end());
    global_message.insert(global_message.end(), trusted.begin(), trusted.end());
    std::array<std::uint8_t, 64> global{};
    crypto_sign_detached(global.data(), nullptr, global_message.data(), global_message.size(), sk.data());
    // The four lines come in the order parse_signature expects: untrusted comment, signature,
    // trusted comment, global signature.
    return "untrusted comment: signature from minisign secret key\n" + b64(line) + "\ntrusted comment: " +
           std::string(trusted) + "\n" + b64(global) + "\n";
  }
};

TEST(MinisignKnownAnswer, VerifiesWhatTheRealToolSigned) {
  const auto key = parse_public_key(kPublicKeyFile);
  ASSERT_TRUE(key) << key.error();
  EXPECT_EQ(key_id_text(key->key_id), "A68763DB77E7A46");

  // Each file must parse to its own algorithm, carry the key's id and trusted comment, verify the
  // message, and fail on a one-character change to it.
  for (const auto& [file, alg] : {std::pair{kPrehashedFile, Algorithm::prehashed}, std::pair{kLegacyFile, Algorithm::legacy}}) {
    SCOPED_TRACE(alg == Algorithm::prehashed ? "prehashed" : "legacy");
    const auto sig = parse_signature(file);
    ASSERT_TRUE(sig) << sig.error();
    EXPECT_EQ(sig->algorithm, alg);
    EXPECT_EQ(sig->key_id, key->key_id);
    EXPECT_EQ(sig->trusted_comment, "zelkor-desktop 1.4.0");
    EXPECT_TRUE(verify(*key, *sig, bytes_of(kMessage)));
    EXPECT_EQ(verify(*key, *sig, bytes_of("zelkor package?\n")).error(), "the package signature does not verify");
  }
}

TEST(MinisignKnownAnswer, DecodesTheBase64FormsTheUpdaterIsGiven) {
  // The updater receives whole files Base64-encoded, not their text.
  const auto key = decode_public_key(b64(kPublicKeyFile));
  const auto sig = decode_signature(b64(kPrehashedFile));
  ASSERT_TRUE(key) << key.error();
  ASSERT_TRUE(sig) << sig.error();
  EXPECT_TRUE(verify(*key, *sig, bytes_of(kMessage)));
}

TEST(MinisignProjectKey, TheCommittedAndTheConfiguredKeyDecode) {
  std::ifstream in(std::string(ZELKOR_SOURCE_DIR) + "/keys/updater.pub");
  std::stringstream text;
  text << in.rdbuf();
  const auto committed = parse_public_key(text.str());
  ASSERT_TRUE(committed) << committed.error();
  // Only the committed file's key id is checked; the configured key just has to decode and is not
  // compared with it.
  EXPECT_EQ(key_id_text(committed->key_id), "88E80BE6ACB79541");
  const auto configured = decode_public_key(zelkor::build::kUpdaterPubkey);
  EXPECT_TRUE(configured) << configured.error();
}

TEST(MinisignVerify, Table) {
  const Signer signer;
  const Signer other;
  const auto key = parse_public_key(signer.public_key_file());
  ASSERT_TRUE(key) << key.error();
  const std::string package = "\x1f\x8b package bytes";
  const std::string tc = "zelkor-desktop 1.4.0";

  struct Case {
    const char* name;
    std::function<std::string()> file;  // the signature file to check against `package`
    const char* message;                 // expected error, or nullptr
  };
  // The message names the signature's key id first, then the one the public key expects.
  const std::string another_key_error = "the package was signed with another key (key id " + key_id_text(other.id) +
                                        ", expected " + key_id_text(signer.id) + ")";
  Signer impostor;  // another key that claims the right key id
  // impostor keeps its own key pair but copies the right id, so the key id check passes and only
  // the Ed25519 check can refuse it.
  impostor.id = signer.id;
  // Every case produces a file that parses; each failure comes from verify.
  const Case cases[] = {
      {"prehashed", [&] { return signer.signature_file(package, Algorithm::prehashed, tc); }, nullptr},
      {"legacy", [&] { return signer.signature_file(package, Algorithm::legacy, tc); }, nullptr},
      {"empty trusted comment", [&] { return signer.signature_file(package, Algorithm::prehashed, ""); }, nullptr},
      {"another key", [&] { return other.signature_file(package, Algorithm::prehashed, tc); }, another_key_error.c_str()},
      {"another key with the right key id", [&] { return impostor.signature_file(package, Algorithm::prehashed, tc); },
       "the package signature does not verify"},
      {"other bytes signed", [&] { return signer.signature_file(package + "!", Algorithm::prehashed, tc); },
       "the package signature does not verify"},
      {"legacy signature relabelled prehashed",
       [&] {
         // "Ed" -> "ED": the second Base64 character of the line turns from "W" to "U".
         std::string f = signer.signature_file(package, Algorithm::legacy, tc);
         const std::size_t second = f.find('\n') + 2;
         EXPECT_EQ(f[second], 'W');
         f[second] = 'U';
         return f;
       },
       "the package signature does not verify"},
      {"trusted comment changed",
       [&] {
         std::string f = signer.signature_file(package, Algorithm::prehashed, tc);
         f.replace(f.find("1.4.0"), 5, "9.9.9");
         return f;
       },
       "the trusted comment's signature does not verify"},
      {"global signature of another signature",
       [&] {
         const std::string mine = signer.signature_file(package, Algorithm::prehashed, tc);
         const std::string theirs = signer.signature_file("other", Algorithm::prehashed, tc);
         // Keeps mine's first three lines and appends theirs' last: rfind from size()-2 skips the
         // final newline and finds the one before the global signature line.
         return mine.substr(0, mine.rfind('\n', mine.size() - 2) + 1) + theirs.substr(theirs.rfind('\n', theirs.size() - 2) + 1);
       },
       "the trusted comment's signature does not verify"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto sig = parse_signature(c.file());
    ASSERT_TRUE(sig) << sig.error();
    const auto result = verify(*key, *sig, bytes_of(package));
    if (c.message == nullptr) {
      EXPECT_TRUE(result) << result.error();
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), c.message);
    }
  }
}

TEST(MinisignSignatureFile, AcceptsCrLfAndTrailingBlankLines) {
  std::string crlf;
  // Rewrites every LF as CRLF.
  for (char c : kPrehashedFile) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  // Three variants of a valid file: CRLF line ends, two extra blank lines at the end, and no final
  // newline.
  for (const std::string& file : {crlf, std::string(kPrehashedFile) + "\n\n", std::string(kPrehashedFile.substr(0, kPrehashedFile.size() - 1))}) {
    const auto sig = parse_signature(file);
    ASSERT_TRUE(sig) << sig.error();
    EXPECT_EQ(sig->trusted_comment, "zelkor-desktop 1.4.0");
    EXPECT_TRUE(verify(*parse_public_key(kPublicKeyFile), *sig, bytes_of(kMessage)));
  }
}

// The file with line `index` (0-based) replaced.
std::string with_line(std::string_view file, std::size_t index, std::string_view line) {
  std::vector<std::string> lines;
  std::stringstream in{std::string(file)};
  // getline drops the newlines and each line is written back with "\n", so a file without a final
  // newline comes out with one.
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  // at() throws if the file has no line at index.
  lines.at(index) = line;
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

TEST(MinisignSignatureFile, RefusesMalformedFiles) {
  const std::string good(kPrehashedFile);
  // The signature line is 100 characters: 74 bytes make 24 full groups of three plus two bytes,
  // padded into a 25th group of four with one '='.
  const std::string sig_line = good.substr(good.find('\n') + 1, 100);
  // The global line is 88 characters: 64 bytes make 21 groups plus one byte, padded with "==".
  const std::string global_line = good.substr(good.rfind('\n', good.size() - 2) + 1, 88);
  // 74 bytes of the right length whose second byte is none of the known algorithm letters.
  std::vector<std::uint8_t> unknown_alg(74, 0);
  unknown_alg[0] = 'E';
  unknown_alg[1] = 'X';
  struct Case {
    const char* name;
    std::string file;
    const char* message;
  };
  // Cutting the signature line to 96 drops its last group, to 99 only its '='; all give the
  // 74-byte message. Cutting the global line to 84 drops its last group, while 85 characters plus
  // "R==" restores the length but leaves a nonzero bit in the final data character, which a strict
  // decoder refuses.
  const Case cases[] = {
      {"empty", "", "the signature file does not have its four lines"},
      {"truncated to half", good.substr(0, good.size() / 2), "the signature file does not have its four lines"},
      {"without its global signature", good.substr(0, good.rfind('\n', good.size() - 2) + 1),
       "the signature file does not have its four lines"},
      {"a fifth line", good + "extra\n", "the signature file does not have its four lines"},
      {"no untrusted comment", with_line(good, 0, "comment: x"), "the signature file's first line is not an untrusted comment"},
      {"no trusted comment", with_line(good, 2, "trusted comment:x"), "the signature file's third line is not a trusted comment"},
      {"signature line cut", with_line(good, 1, sig_line.substr(0, 96)), "the signature line is not the Base64 of 74 bytes"},
      {"signature line not Base64", with_line(good, 1, "!" + sig_line.substr(1)), "the signature line is not the Base64 of 74 bytes"},
      {"signature line without padding", with_line(good, 1, sig_line.substr(0, 99)), "the signature line is not the Base64 of 74 bytes"},
      {"signature line with a blank", with_line(good, 1, sig_line + " "), "the signature line is not the Base64 of 74 bytes"},
      {"unknown algorithm", with_line(good, 1, b64(unknown_alg)), "the signature uses an unknown algorithm"},
      {"global signature cut", with_line(good, 3, global_line.substr(0, 84)),
       "the trusted comment's signature is not the Base64 of 64 bytes"},
      {"global signature with leftover bits", with_line(good, 3, global_line.substr(0, 85) + "R=="),
       "the trusted comment's signature is not the Base64 of 64 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto sig = parse_signature(c.file);
    ASSERT_FALSE(sig);
    EXPECT_EQ(sig.error(), c.message);
  }
  EXPECT_EQ(decode_signature("not base64!").error(), "the signature is not Base64");
  // 150 characters end inside the signature line, so once decoded the file has only one complete
  // line.
  EXPECT_EQ(decode_signature(b64(good.substr(0, 150))).error(), "the signature file does not have its four lines");
}

TEST(MinisignPublicKey, RefusesMalformedKeys) {
  // 42 bytes with the algorithm bytes "RS" instead of "Ed".
  std::vector<std::uint8_t> not_ed(42, 0);
  not_ed[0] = 'R';
  not_ed[1] = 'S';
  // 56 characters, the unpadded Base64 of 42 bytes; the 52-character cut keeps 13 groups, 39
  // bytes.
  const std::string key_line = "RWRGen63PXZoCtSMmzmDIdg3mFI7Ue9HD1tVowSyTlentQRng8YI+z0n";
  struct Case {
    const char* name;
    std::string base64;
    const char* message;
  };
  const Case cases[] = {
      {"not Base64", "dW50cnVzdGVk!", "the public key is not Base64"},
      {"empty", "", "the public key is not a minisign public-key file (two lines: a comment, the key)"},
      {"the key line alone", b64(key_line), "the public key is not a minisign public-key file (two lines: a comment, the key)"},
      {"a third line", b64("untrusted comment: k\n" + key_line + "\nmore\n"),
       "the public key is not a minisign public-key file (two lines: a comment, the key)"},
      {"key line too short", b64("untrusted comment: k\n" + key_line.substr(0, 52) + "\n"),
       "the public key's key line is not the Base64 of 42 bytes"},
      {"not an Ed25519 key", b64("untrusted comment: k\n" + b64(not_ed) + "\n"), "the public key is not an Ed25519 minisign key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case is given as the Base64 of the file text, the form in which the updater receives
    // keys.
    const auto key = decode_public_key(c.base64);
    ASSERT_FALSE(key);
    EXPECT_EQ(key.error(), c.message);
  }
}

}  // namespace
}  // namespace zelkor::test
