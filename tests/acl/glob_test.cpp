// Label patterns: whole-label matching with "*", "?", sets and escapes.
#include "platform/acl/glob.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::acl::Glob;

// One pattern, one label, and whether the whole label matches.
struct MatchCase {
  std::string pattern;
  std::string label;
  bool expected;
};

// Matching is case-sensitive and covers the whole label. "?" takes one UTF-8 code point, or one
// stray byte, or one cut-short sequence. "[!" and "[^" negate a set; "]" first in a set and "-"
// last in it are literal; a backslash makes the next character literal. The run of 36 "a" against
// "*a*a*a*a*b" is refused because no "b" follows.
TEST(GlobTest, MatchesWholeLabels) {
  const MatchCase cases[] = {
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "main2", false},
      {"main", "xmain", false},
      {"main", "mai", false},
      {"main", "", false},
      {"", "", true},
      {"", "main", false},
      {"*", "", true},
      {"*", "anything at all", true},
      {"main*", "main", true},
      {"main*", "main-settings", true},
      {"*main", "other-main", true},
      {"*main", "main-other", false},
      {"a*b*c", "abc", true},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYcZ", false},
      {"a**b", "ab", true},
      {"*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
      {"?", "x", true},
      {"?", "", false},
      {"?", "xy", false},
      {"w?n", "win", true},
      {"?", "\xc3\xa9", true},  // one code point, two bytes
      {"??", "\xc3\xa9", false},
      {"?", "\xff", true},  // a stray byte is one character
      {"?", "\xe2\x82", true},  // and so is a cut-short sequence, one ill-formed subpart
      {"??", "\xe2\x82", false},
      {"a?z", "a\xe2\x82z", true},
      {"\xe2\x82", "\xe2\x82", true},  // a subpart matches the same bytes only
      {"\xe2\x82", "\xe2\x83", false},
      {"\xff", "\xfe", false},
      {"\xe2", "\xe2\x82", false},
      {"[!a]", "\xff", true},
      {"[\x01-\xf4\x8f\xbf\xbf]", "\xff", false},  // no range of characters holds one
      {"\xc3\xa9*", "\xc3\xa9t\xc3\xa9", true},
      {"[abc]", "b", true},
      {"[abc]", "d", false},
      {"[a-c]x", "cx", true},
      {"[a-c]x", "dx", false},
      {"[!a-c]", "d", true},
      {"[!a-c]", "a", false},
      {"[^a-c]", "a", false},
      {"[]]", "]", true},
      {"[!]]", "]", false},
      {"[!]]", "a", true},
      {"[a-]", "-", true},
      {"[*?]", "*", true},
      {"[*?]", "x", false},
      {"\\*", "*", true},
      {"\\*", "x", false},
      {"\\?", "?", true},
      {"\\[x]", "[x]", true},
      {"[\\]]", "]", true},
      {"main-[0-9]", "main-7", true},
      {"main-[0-9]", "main-", false},
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE("pattern \"" + c.pattern + "\", label \"" + c.label + "\"");
    auto glob = Glob::compile(c.pattern);
    ASSERT_TRUE(glob) << glob.error();
    EXPECT_EQ(glob->matches(c.label), c.expected);
    // The source text is kept unchanged.
    EXPECT_EQ(glob->source(), c.pattern);
  }
}

// An unclosed set, an empty set, a trailing backslash and a reversed range are refused. "[]"
// counts as unclosed because a "]" right after "[" is literal. The error text includes the
// pattern.
TEST(GlobTest, RejectsMalformedPatterns) {
  for (const char* pattern : {"[", "[abc", "[!", "[]", "main\\", "[z-a]"}) {
    SCOPED_TRACE(pattern);
    auto glob = Glob::compile(pattern);
    ASSERT_FALSE(glob);
    EXPECT_NE(glob.error().find(pattern), std::string::npos) << glob.error();
  }
}

}  // namespace
