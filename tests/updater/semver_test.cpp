// Semantic version parsing and precedence.
#include "platform/updater/semver.h"

#include <gtest/gtest.h>

namespace zelkor::test {
namespace {

using namespace platform::updater;

// Records a parse failure without stopping the test and returns a default Version. It uses EXPECT
// because ASSERT cannot be used in a function that returns a value.
Version v(const char* text) {
  auto parsed = parse_version(text);
  EXPECT_TRUE(parsed) << text << ": " << (parsed ? "" : parsed.error());
  return parsed ? *parsed : Version{};
}

// The expected ordering of a compared with b.
struct Precedence {
  const char* a;
  const char* b;
  std::strong_ordering expected;
};

TEST(SemverPrecedence, Table) {
  // The case with 18446744073709551616 shows that numeric pre-release identifiers compare
  // correctly beyond 64 bits. A major number that large is refused instead.
  const Precedence cases[] = {
      // Against the running 1.3.5.
      {"1.3.6", "1.3.5", std::strong_ordering::greater},
      {"1.4.0", "1.3.5", std::strong_ordering::greater},
      {"2.0.0", "1.3.5", std::strong_ordering::greater},
      {"1.3.5", "1.3.5", std::strong_ordering::equal},
      {"1.3.4", "1.3.5", std::strong_ordering::less},
      {"1.3.6-beta.1", "1.3.5", std::strong_ordering::greater},
      {"1.3.6-beta.1", "1.3.6", std::strong_ordering::less},
      {"1.3.5-rc.1", "1.3.5", std::strong_ordering::less},
      // Numbers compare as numbers, not as text.
      {"1.10.0", "1.9.0", std::strong_ordering::greater},
      {"10.0.0", "9.99.99", std::strong_ordering::greater},
      {"1.0.0-10", "1.0.0-9", std::strong_ordering::greater},
      {"1.0.0-18446744073709551616", "1.0.0-18446744073709551615", std::strong_ordering::greater},
      // Numeric identifiers sort before alphanumeric ones; text by ASCII.
      {"1.0.0-1", "1.0.0-a", std::strong_ordering::less},
      {"1.0.0-Z", "1.0.0-a", std::strong_ordering::less},
      {"1.0.0-a-b", "1.0.0-a", std::strong_ordering::greater},
      // Build metadata never counts.
      {"1.3.5+build.7", "1.3.5", std::strong_ordering::equal},
      {"1.0.0-rc.1+a", "1.0.0-rc.1+b", std::strong_ordering::equal},
      {"1.3.6+0", "1.3.5+999", std::strong_ordering::greater},
      // A leading "v" is only decoration.
      {"v1.4.0", "1.4.0", std::strong_ordering::equal},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(compare_precedence(v(c.a), v(c.b)), c.expected);
    // Swapping the operands must reverse the result. For example, 1.3.6 vs 1.3.5 is greater, so
    // 1.3.5 vs 1.3.6 must be less, and equal stays equal.
    EXPECT_EQ(compare_precedence(v(c.b), v(c.a)), 0 <=> c.expected);
  }
}

// The example chain of SemVer 2.0.0, section 11: every earlier one is lower.
TEST(SemverPrecedence, ExampleChainIsStrictlyIncreasing) {
  // All 8 × 8 ordered pairs are compared, including each version with itself, so i <=> j gives
  // less, equal or greater as required.
  const char* chain[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                         "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0"};
  for (std::size_t i = 0; i < std::size(chain); ++i) {
    for (std::size_t j = 0; j < std::size(chain); ++j) {
      SCOPED_TRACE(std::string(chain[i]) + " vs " + chain[j]);
      EXPECT_EQ(compare_precedence(v(chain[i]), v(chain[j])), i <=> j);
    }
  }
}

TEST(SemverParse, ReadsEveryPart) {
  // "01a" is allowed because it is alphanumeric, whereas a numeric "01" is refused below. Build
  // metadata may keep leading zeros and is stored without its "+".
  const Version x = v("v12.0.345-rc.01a.0+build.007");
  EXPECT_EQ(x.major, 12u);
  EXPECT_EQ(x.minor, 0u);
  EXPECT_EQ(x.patch, 345u);
  EXPECT_EQ(x.prerelease, (std::vector<std::string>{"rc", "01a", "0"}));
  EXPECT_EQ(x.build, "build.007");

  // The largest value that fits 64 bits is accepted; one more is refused below.
  const Version big = v("18446744073709551615.0.0");
  EXPECT_EQ(big.major, UINT64_MAX);
}

TEST(SemverParse, RefusesWhatIsNotASemanticVersion) {
  const char* bad[] = {
      "", "v", "1", "1.2", "1.2.3.4", "1..3", ".1.2.3",
      "01.2.3", "1.02.3", "1.2.03",                           // leading zeros
      "1.2.3-", "1.2.3-01", "1.2.3-alpha..1", "1.2.3-alpha.",  // bad pre-release
      "1.2.3+", "1.2.3+a..b", "1.2.3+a+b",                    // bad build metadata
      "1.2.3-a_b", "1.2.3-\xCE\xB1", " 1.2.3", "1.2.3 ", "1.2.3\n",
      "V1.2.3", "vv1.2.3", "-1.2.3", "+1.2.3", "1.-2.3", "1.2.x",
      "18446744073709551616.0.0",  // does not fit 64 bits
  };
  for (const char* text : bad) {
    SCOPED_TRACE(std::string("\"") + text + "\"");
    const auto parsed = parse_version(text);
    ASSERT_FALSE(parsed);
    // Every refusal must carry the same phrase, whatever part of the text failed.
    EXPECT_NE(parsed.error().find("is not a semantic version"), std::string::npos) << parsed.error();
  }
}

TEST(SemverParse, QuotesAtMostALineOfAServersText) {
  // The error for a long line ending in a control byte must stay under 120 characters and must not
  // quote the control byte.
  const auto parsed = parse_version(std::string(500, '9') + "\x01");
  ASSERT_FALSE(parsed);
  EXPECT_LT(parsed.error().size(), 120u) << parsed.error();
  EXPECT_EQ(parsed.error().find('\x01'), std::string::npos);
}

}  // namespace
}  // namespace zelkor::test
