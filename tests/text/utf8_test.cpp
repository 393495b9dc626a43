// The one UTF-8 rule: each maximal subpart of an ill-formed sequence is one
// character, read as U+FFFD.
#include "platform/text/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace text = platform::text;

// Bytes, then the lengths of the characters they step through (negative for
// an ill-formed subpart), then what replacement makes of them.
struct RuleCase {
  std::string bytes;
  std::vector<int> steps;
  std::string replaced;
};

const RuleCase kRuleCases[] = {
    {"", {}, ""},
    {"plain ASCII, longer than one word", std::vector<int>(33, 1), "plain ASCII, longer than one word"},
    {"\xc3\xa9", {2}, "\u00e9"},
    {"\xe2\x82\xac", {3}, "\u20ac"},
    {"\xf0\x9f\x98\x80", {4}, "\U0001F600"},
    {"\xf4\x8f\xbf\xbf", {4}, "\U0010FFFF"},
    {"\xef\xbf\xbd", {3}, "\uFFFD"},  // a replacement character that was there already
    // The example that GLib reads as two replacements: one subpart.
    {"a\xe2\x82z", {1, -2, 1}, "a\uFFFDz"},
    // Truncated sequences, at the end and before another character.
    {"\xc3", {-1}, "\uFFFD"},
    {"\xe2\x82", {-2}, "\uFFFD"},
    {"\xf0\x9f\x98", {-3}, "\uFFFD"},
    {"\xf0\x9f\x98" "a", {-3, 1}, "\uFFFDa"},
    {"\xe2\x82\xe2\x82\xac", {-2, 3}, "\uFFFD\u20ac"},  // the breaking byte starts the next character
    // Overlong forms: C0, C1 begin nothing; E0 and F0 refuse a low second byte.
    {"\xc0\xaf", {-1, -1}, "\uFFFD\uFFFD"},
    {"\xc1\xbf", {-1, -1}, "\uFFFD\uFFFD"},
    {"\xe0\x80\xaf", {-1, -1, -1}, "\uFFFD\uFFFD\uFFFD"},
    {"\xe0\x9f\xbf", {-1, -1, -1}, "\uFFFD\uFFFD\uFFFD"},
    {"\xf0\x8f\xbf\xbf", {-1, -1, -1, -1}, "\uFFFD\uFFFD\uFFFD\uFFFD"},
    // Surrogates, encoded directly: ED refuses A0..BF.
    {"\xed\xa0\x80", {-1, -1, -1}, "\uFFFD\uFFFD\uFFFD"},
    {"\xed\xbf\xbf", {-1, -1, -1}, "\uFFFD\uFFFD\uFFFD"},
    {"\xed\x9f\xbf", {3}, "\uD7FF"},
    // Above U+10FFFF: F4 refuses 90..BF, F5..FF begin nothing.
    {"\xf4\x90\x80\x80", {-1, -1, -1, -1}, "\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"\xf5\x80\x80\x80", {-1, -1, -1, -1}, "\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"\xff", {-1}, "\uFFFD"},
    // Lone continuation bytes.
    {"\x80\xbf", {-1, -1}, "\uFFFD\uFFFD"},
    // The example of the Unicode Standard, chapter 3, U+FFFD substitution.
    {"\x61\xf1\x80\x80\xe1\x80\xc2\x62\x80\x63\x80\xbf\x64",
     {1, -3, -2, -1, 1, -1, 1, -1, -1, 1},
     "a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd"},
    // Ill-formed bytes after a run of ASCII long enough for the word scan.
    {"0123456789abcdef\xe2\x82", [] {
       std::vector<int> steps(16, 1);
       steps.push_back(-2);
       return steps;
     }(),
     "0123456789abcdef\uFFFD"},
};

TEST(Utf8, EachMaximalIllFormedSubpartIsOneReplacementCharacter) {
  for (const RuleCase& c : kRuleCases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    std::vector<int> steps;
    std::u32string expected_code_points;
    for (std::size_t i = 0; i < c.bytes.size();) {
      const text::Step step = text::next(c.bytes, i);
      const int length = static_cast<int>(step.length);
      steps.push_back(step.valid ? length : -length);
      if (!step.valid) {
        EXPECT_EQ(step.code_point, text::kReplacementCharacter);
      }
      expected_code_points.push_back(step.code_point);
      i += step.length;
    }
    EXPECT_EQ(steps, c.steps);
    EXPECT_EQ(text::replace_invalid(c.bytes), c.replaced);
    EXPECT_EQ(text::is_valid(c.bytes), c.bytes == c.replaced);
    EXPECT_TRUE(text::is_valid(c.replaced));
    EXPECT_EQ(text::decode(c.bytes), expected_code_points);
    EXPECT_EQ(text::encode(text::decode(c.bytes)), c.replaced);
  }
}

TEST(Utf8, DecodesAndEncodesCodePointsAtEachLengthBoundary) {
  const char32_t code_points[] = {0x0, 0x7F, 0x80, 0x7FF, 0x800, 0xD7FF, 0xE000, 0xFFFD, 0xFFFF, 0x10000, 0x10FFFF};
  for (char32_t c : code_points) {
    SCOPED_TRACE(static_cast<unsigned>(c));
    std::string bytes;
    text::append(bytes, c);
    EXPECT_EQ(bytes.size(), c < 0x80 ? 1u : c < 0x800 ? 2u : c < 0x10000 ? 3u : 4u);
    EXPECT_TRUE(text::is_valid(bytes));
    const text::Step step = text::next(bytes, 0);
    EXPECT_TRUE(step.valid);
    EXPECT_EQ(step.code_point, c);
    EXPECT_EQ(step.length, bytes.size());
  }
}

TEST(Utf8, ValidatesTextWithTheInvalidByteAtEveryPosition) {
  // The word-at-a-time scan must not step over an ill-formed byte wherever it lands.
  for (std::size_t at = 0; at < 24; ++at) {
    SCOPED_TRACE(at);
    std::string bytes(24, 'x');
    bytes[at] = '\xff';
    EXPECT_FALSE(text::is_valid(bytes));
    bytes[at] = 'y';
    EXPECT_TRUE(text::is_valid(bytes));
  }
}

}  // namespace
