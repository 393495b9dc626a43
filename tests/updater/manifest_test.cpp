// Reading update manifests: where the package fields come from, optional
// fields, and every way a manifest can be unusable.
#include "platform/updater/manifest.h"

#include <gtest/gtest.h>

namespace zelkor::test {
namespace {

using namespace platform::updater;

// Every case is parsed as this system, which selects the platforms entry of that name.
constexpr std::string_view kSystem = "linux-x86_64";

struct Good {
  const char* name;
  const char* json;
  // Its fields are compared below as version, notes, pub_date, url and signature, the order the
  // cases' initialisers follow.
  Manifest expected;
};

TEST(ManifestParse, ReadsTheFieldsFromWhereTheyStand) {
  // A platforms entry for this system replaces the top-level url and signature; without one the
  // top-level pair is used. Null notes or pub_date read as absent, while an empty string stays a
  // present empty value.
  const Good cases[] = {
      {"top level, every field",
       R"({"version":"1.4.0","notes":"Fixes","pub_date":"2025-01-02T03:04:05Z","url":"https://u/p.tgz","signature":"c2ln"})",
       {"1.4.0", "Fixes", "2025-01-02T03:04:05Z", "https://u/p.tgz", "c2ln"}},
      {"entry of this system",
       R"({"version":"v2.0.0","platforms":{"linux-aarch64":{"url":"https://a","signature":"YQ=="},
           "linux-x86_64":{"url":"https://x","signature":"eA=="}}})",
       {"v2.0.0", std::nullopt, std::nullopt, "https://x", "eA=="}},
      {"entry of this system wins over the top level",
       R"({"version":"1.4.0","url":"https://top","signature":"dG9w",
           "platforms":{"linux-x86_64":{"url":"https://entry","signature":"ZW50cnk="}}})",
       {"1.4.0", std::nullopt, std::nullopt, "https://entry", "ZW50cnk="}},
      {"no entry of this system: the top level",
       R"({"version":"1.4.0","url":"https://top","signature":"dG9w",
           "platforms":{"darwin-aarch64":{"url":"https://mac","signature":"bWFj"}}})",
       {"1.4.0", std::nullopt, std::nullopt, "https://top", "dG9w"}},
      {"null notes, pub_date and platforms",
       R"({"version":"1.4.0","notes":null,"pub_date":null,"platforms":null,"url":"https://u","signature":"cw=="})",
       {"1.4.0", std::nullopt, std::nullopt, "https://u", "cw=="}},
      {"empty notes stay notes",
       R"({"version":"1.4.0","notes":"","url":"https://u","signature":"cw=="})",
       {"1.4.0", "", std::nullopt, "https://u", "cw=="}},
      {"unknown fields are ignored",
       R"({"version":"1.4.0","url":"https://u","signature":"cw==","channel":"beta","size":12})",
       {"1.4.0", std::nullopt, std::nullopt, "https://u", "cw=="}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the five fields are compared; a case that fails to parse stops at the assertion with
    // the parser's message.
    const auto m = parse_manifest(c.json, kSystem);
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->version, c.expected.version);
    EXPECT_EQ(m->notes, c.expected.notes);
    EXPECT_EQ(m->pub_date, c.expected.pub_date);
    EXPECT_EQ(m->url, c.expected.url);
    EXPECT_EQ(m->signature, c.expected.signature);
  }
}

struct Bad {
  const char* name;
  std::string json;
  const char* message;
};

// Shared by two tests: parse_manifest must return each message exactly, and parse_manifest_offer
// must return it only for faults outside the package fields.
const Bad kUnusable[] = {
    {"empty", "", "the update manifest is not valid JSON"},
    {"cut short", R"({"version":"1.4.0")", "the update manifest is not valid JSON"},
    {"trailing text", R"({"version":"1.4.0"} x)", "the update manifest is not valid JSON"},
    {"an HTML page", "<html>Not found</html>", "the update manifest is not valid JSON"},
    {"invalid UTF-8", "{\"version\":\"1.4.0\",\"notes\":\"\xFF\"}", "the update manifest is not valid JSON"},
    {"an array", R"([{"version":"1.4.0"}])", "the update manifest is not a JSON object"},
    {"a string", R"("1.4.0")", "the update manifest is not a JSON object"},
    {"no version", R"({"url":"https://u","signature":"cw=="})", "\"version\" in the update manifest is missing"},
    {"null version", R"({"version":null,"url":"https://u","signature":"cw=="})",
     "\"version\" in the update manifest is missing"},
    {"numeric version", R"({"version":1.4,"url":"https://u","signature":"cw=="})",
     "\"version\" in the update manifest is not a string"},
    {"empty version", R"({"version":"","url":"https://u","signature":"cw=="})",
     "\"version\" in the update manifest is empty"},
    {"notes an object", R"({"version":"1.4.0","notes":{"en":"x"},"url":"https://u","signature":"cw=="})",
     "\"notes\" in the update manifest is not a string"},
    {"pub_date a number", R"({"version":"1.4.0","pub_date":20250101,"url":"https://u","signature":"cw=="})",
     "\"pub_date\" in the update manifest is not a string"},
    {"no url", R"({"version":"1.4.0","signature":"cw=="})", "\"url\" in the update manifest is missing"},
    {"no signature", R"({"version":"1.4.0","url":"https://u"})", "\"signature\" in the update manifest is missing"},
    {"url a list", R"({"version":"1.4.0","url":["https://u"],"signature":"cw=="})",
     "\"url\" in the update manifest is not a string"},
    {"signature a number", R"({"version":"1.4.0","url":"https://u","signature":7})",
     "\"signature\" in the update manifest is not a string"},
    {"platforms a list", R"({"version":"1.4.0","platforms":[]})", "\"platforms\" in the update manifest is not an object"},
    {"entry a string", R"({"version":"1.4.0","platforms":{"linux-x86_64":"https://x"}})",
     "\"platforms\".\"linux-x86_64\" in the update manifest is not an object"},
    {"entry without signature", R"({"version":"1.4.0","platforms":{"linux-x86_64":{"url":"https://x"}}})",
     "\"signature\" under \"platforms\".\"linux-x86_64\" in the update manifest is missing"},
    {"entry without url, top-level url not mixed in",
     R"({"version":"1.4.0","url":"https://top","platforms":{"linux-x86_64":{"signature":"cw=="}}})",
     "\"url\" under \"platforms\".\"linux-x86_64\" in the update manifest is missing"},
    {"no package for this system", R"({"version":"1.4.0","platforms":{"windows-x86_64":{"url":"https://w","signature":"dw=="}}})",
     "the update manifest offers no package for linux-x86_64"},
};

TEST(ManifestParse, RefusesUnusableManifests) {
  for (const auto& c : kUnusable) {
    SCOPED_TRACE(c.name);
    const auto m = parse_manifest(c.json, kSystem);
    ASSERT_FALSE(m);
    // The message is compared whole, not as a substring.
    EXPECT_EQ(m.error(), c.message);
  }
}

// Whether anything is offered is read without the package fields, so only
// the faults of "version", "notes", "pub_date" and the document itself remain.
TEST(ManifestParse, TheOfferIsReadWithoutThePackageFields) {
  for (const auto& c : kUnusable) {
    SCOPED_TRACE(c.name);
    const std::string message = c.message;
    // A case counts as a package fault when its message mentions url, signature, platforms or a
    // missing package; each such case also carries version 1.4.0, which the offer is checked
    // against below.
    const bool about_the_package = message.find("\"url\"") != std::string::npos ||
                                   message.find("\"signature\"") != std::string::npos ||
                                   message.find("platforms") != std::string::npos ||
                                   message.find("offers no package") != std::string::npos;
    // No system is passed, so no platforms entry is chosen or checked.
    const auto offer = parse_manifest_offer(c.json);
    if (!about_the_package) {
      ASSERT_FALSE(offer);
      EXPECT_EQ(offer.error(), c.message);
      continue;
    }
    // For a package fault the offer still parses, with url and signature left empty.
    ASSERT_TRUE(offer) << offer.error();
    EXPECT_EQ(offer->version, "1.4.0");
    EXPECT_EQ(offer->url, "");
    EXPECT_EQ(offer->signature, "");
  }
  // A complete offer keeps notes and pub_date, which none of the package-fault cases sets.
  const auto full = parse_manifest_offer(R"({"version":"1.3.5","notes":"n","pub_date":"2025-01-01T00:00:00Z"})");
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->version, "1.3.5");
  EXPECT_EQ(full->notes, "n");
  EXPECT_EQ(full->pub_date, "2025-01-01T00:00:00Z");
}

TEST(ManifestParse, DeepNestingIsRefusedWithoutCrashing) {
  // 100000 opening brackets followed by as many closing ones form a valid but very deeply nested
  // array.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const auto m = parse_manifest(deep, kSystem);
  ASSERT_FALSE(m);
  // The expected error is the one for a non-object document rather than invalid JSON, and the test
  // only gets here if parsing returns at all.
  EXPECT_EQ(m.error(), "the update manifest is not a JSON object");
}

}  // namespace
}  // namespace zelkor::test
