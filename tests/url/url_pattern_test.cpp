// URL Pattern: the access-control list's page patterns, and what the
// web-platform-tests data leaves out (the regular-expression engine's
// ECMAScript semantics, its limits, hasRegExpGroups, ill-formed UTF-8).
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/acl/page_pattern.h"
#include "platform/url/pattern_regexp.h"
#include "platform/url/url_pattern.h"

namespace zelkor::test {
namespace {

using namespace platform::url;
using platform::acl::compile_page_pattern;

constexpr const char* kOrigin = "https://zelkor.orlimo.ru";
constexpr const char* kOriginAnyPath = "https://zelkor.orlimo.ru/*";

struct PageCase {
  const char* url;
  bool admitted;
};

const PageCase kPageCases[] = {
    {"https://zelkor.orlimo.ru/", true},
    {"https://zelkor.orlimo.ru/p/3", true},
    {"https://zelkor.orlimo.ru/?view=graph", true},
    {"https://zelkor.orlimo.ru/#frag", true},
    {"https://zelkor.orlimo.ru/a/b?c#d", true},
    // The URL parser drops the default port, so it is the same page.
    {"https://zelkor.orlimo.ru:443/", true},
    {"HTTPS://ZELKOR.ORLIMO.RU/p/3", true},
    {"http://zelkor.orlimo.ru/", false},
    {"https://zelkor.orlimo.ru:8443/", false},
    {"https://sub.zelkor.orlimo.ru/", false},
    {"https://zelkor.orlimo.ru.evil.test/", false},
    {"https://orlimo.ru/", false},
    {"https://user@zelkor.orlimo.ru/", true},
    {"wss://zelkor.orlimo.ru/", false},
    {"not a url", false},
};

TEST(PagePatternTest, BothAccessControlPatternsAdmitExactlyTheSitesPages) {
  for (const char* text : {kOrigin, kOriginAnyPath}) {
    auto pattern = compile_page_pattern(text);
    ASSERT_TRUE(pattern) << text << ": " << pattern.error();
    for (const PageCase& page : kPageCases) {
      SCOPED_TRACE(std::string(text) + " against " + page.url);
      EXPECT_EQ(pattern->test(page.url), page.admitted);
    }
  }
}

TEST(PagePatternTest, AnExplicitPathOrQueryStillRestricts) {
  // Only an empty or "/" pathname widens to "*"; other parts are kept.
  struct Case {
    const char* pattern;
    const char* url;
    bool admitted;
  };
  const Case cases[] = {
      {"https://zelkor.orlimo.ru/p/*", "https://zelkor.orlimo.ru/p/3", true},
      {"https://zelkor.orlimo.ru/p/*", "https://zelkor.orlimo.ru/q/3", false},
      {"https://zelkor.orlimo.ru/?view=graph", "https://zelkor.orlimo.ru/x?view=graph", true},
      {"https://zelkor.orlimo.ru/?view=graph", "https://zelkor.orlimo.ru/?view=list", false},
      {"https://zelkor.orlimo.ru:8443", "https://zelkor.orlimo.ru:8443/x", true},
      {"https://zelkor.orlimo.ru:8443", "https://zelkor.orlimo.ru/x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " against " + c.url);
    auto pattern = compile_page_pattern(c.pattern);
    ASSERT_TRUE(pattern) << pattern.error();
    EXPECT_EQ(pattern->test(c.url), c.admitted);
  }
}

TEST(PagePatternTest, RefusesTextsThatAreNoPagePattern) {
  for (const char* text : {"/p/*", "zelkor.orlimo.ru", "https://zelkor.orlimo.ru:99999", "https://bad host/",
                           "https://zelkor.orlimo.ru/(unclosed"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(compile_page_pattern(text));
  }
}

// ECMAScript regular expressions (with the "v" flag) on PCRE2.
struct RegexpCase {
  const char* source;
  const char* subject;
  bool matches;
  const char* group1 = nullptr;  // expected first group when it matched; nullptr: undefined
  bool ignore_case = false;
};

const RegexpCase kRegexpCases[] = {
    // \d, \w and \b are ASCII only; \s is ECMAScript's set of spaces.
    {"^(\\d+)$", "123", true, "123"},
    {"^\\d$", "\xd9\xa3", false},  // ARABIC-INDIC DIGIT THREE
    {"^\\w$", "\xc3\xa9", false},
    {"^\\s$", "\xe2\x80\x83", true},  // EM SPACE
    {"^\\s$", "\xc2\x85", false},     // NEXT LINE is no ECMAScript space
    {"^\\S$", "x", true},
    {"^[\\S]$", " ", false},
    // "." stops at every line terminator; "$" only at the very end.
    {"^.$", "\r", false},
    {"^.$", "\xe2\x80\xa8", false},
    {"^.$", "\xf0\x9f\x9a\xb2", true},  // one code point, not two halves
    {"^a$", "a\n", false},
    // Set notation of the "v" flag.
    {"^[[a-z]--[aeiou]]$", "b", true},
    {"^[[a-z]--[aeiou]]$", "e", false},
    {"^[\\d&&[0-5]]$", "4", true},
    {"^[\\d&&[0-5]]$", "7", false},
    {"^[\\q{abc|d}x]$", "abc", true},
    {"^[\\q{abc|d}x]$", "ab", false},
    {"^[^\\d]$", "a", true},
    {"^[]$", "a", false},
    {"^[^]$", "\n", true},
    // Unicode properties under their ECMAScript names.
    {"^\\p{Letter}+$", "\xd0\x96\xc3\xa9z", true},
    {"^\\p{Script=Greek}$", "\xce\xb1", true},
    {"^\\P{Lu}$", "A", false},
    {"^\\p{ASCII}$", "\x7f", true},
    {"^\\p{Any}$", "\xe4\xb8\x80", true},
    // Escapes.
    {"^\\u{1F6B2}$", "\xf0\x9f\x9a\xb2", true},
    {"^\\uD83D\\uDEB2$", "\xf0\x9f\x9a\xb2", true},
    {"^\\x41\\cJ$", "A\n", true},
    {"^\\/\\.$", "/.", true},
    // Groups: named ones count in order; back references, forward ones too.
    {"^(?<first>a)(b)\\k<first>$", "aba", true, "a"},
    {"^(a)?\\1b$", "b", true, nullptr},
    {"^(?:(a)|b)$", "b", true, nullptr},
    {"^(?i:ab)c$", "ABc", true},
    {"^(?i:ab)c$", "ABC", false},
    {"^a(?=b)", "ab", true},
    {"(?<=a)b$", "ab", true},
    {"(?<!a)b$", "ab", false},
    // An iteration that matches nothing is not taken, so its group stays undefined.
    {"^(a|)?$", "", true, nullptr},
    {"^(a*)*$", "", true, nullptr},
    {"^(a*)?$", "aa", true, "aa"},
    // Quantifiers.
    {"^a{2,3}$", "aaaa", false},
    {"^(a+?)a*$", "aaa", true, "a"},
    // Case-insensitive matching folds beyond ASCII.
    {"^stra\xc3\x9f" "e$", "STRA\xc3\x9f" "E", true, nullptr, true},
    {"^\xc3\xa9$", "\xc3\x89", true, nullptr, true},
    {"^[a-z]$", "\xe2\x84\xaa", true, nullptr, true},  // KELVIN SIGN folds to k
    {"^\\w$", "\xc5\xbf", true, nullptr, true},        // LATIN SMALL LETTER LONG S folds to s
    {"^\\w$", "\xc5\xbf", false},
    {"^\\W$", "\xc5\xbf", false, nullptr, true},
    {"^[^\\W]$", "a", true},
};

TEST(PatternRegexpTest, FollowsEcmascriptSemantics) {
  for (const RegexpCase& c : kRegexpCases) {
    SCOPED_TRACE(std::string(c.source) + " on \"" + c.subject + "\"");
    auto regexp = pattern::Regexp::compile(c.source, c.ignore_case);
    ASSERT_TRUE(regexp) << regexp.error();
    const auto groups = regexp->exec(c.subject);
    ASSERT_EQ(groups.has_value(), c.matches);
    if (!groups || groups->empty()) continue;
    if (c.group1 == nullptr) {
      EXPECT_FALSE((*groups)[0].has_value()) << "group 1 is \"" << *(*groups)[0] << "\"";
    } else {
      EXPECT_EQ((*groups)[0].value_or("<undefined>"), c.group1);
    }
  }
}

TEST(PatternRegexpTest, RejectsWhatEcmascriptRejects) {
  const char* const invalid[] = {
      // PCRE2-only syntax.
      "(?R)", "\\H", "a++", "(?|a)", "\\Qa\\E", "(?#x)", "\\K", "a{,2}", "(?P<n>a)",
      // Lone brackets and bad quantifiers.
      "{", "}", "]", "a{2", "a{2,1}", "*a", "a**", "(?=a)*", "^*",
      // Escapes the "v" flag does not allow.
      "\\m", "\\-", "\\c1", "\\x4", "\\u12", "\\u{110000}", "\\01", "\\1", "\\k<x>", "(?<x>a)\\k<y>",
      "\\p{Foo}", "\\p{Script}", "\\p{RGI_Emoji}",
      // Classes.
      "[a-]", "[z-a]", "[a&&&b]", "[a-z&&b]", "[a--b&&c]", "[(]", "[a|b]", "[!!]", "[^\\q{ab}]", "[\\d-z]",
      // Groups.
      "(", ")", "(?<1a>x)", "(?<a>x)(?<a>y)", "(?x:a)", "(?ii:a)", "(?-:a)",
  };
  for (const char* source : invalid) {
    SCOPED_TRACE(source);
    EXPECT_FALSE(pattern::Regexp::compile(source, false));
  }
}

TEST(PatternRegexpTest, DeepNestingIsRefusedBeforeItExhaustsTheStack) {
  const std::size_t depth = 100000;
  std::string groups;
  for (std::size_t i = 0; i < depth; ++i) groups += "(?:";
  groups += "a";
  groups += std::string(depth, ')');
  EXPECT_FALSE(pattern::Regexp::compile(groups, false));
  const std::string classes = std::string(depth, '[') + "a" + std::string(depth, ']');
  EXPECT_FALSE(pattern::Regexp::compile(classes, false));
  // Moderate nesting is fine.
  EXPECT_TRUE(pattern::Regexp::compile("((((((((((a))))))))))", false));
}

TEST(PatternRegexpTest, PathologicalBacktrackingGivesUpInsteadOfHanging) {
  // Exponential in a backtracking engine: the match limit ends it.
  auto pattern = UrlPattern::create(UrlPatternInit{{}, {}, {}, {}, {}, "/((?:a|aa)+b)", {}, {}, {}});
  ASSERT_TRUE(pattern) << pattern.error();
  const std::string url = "https://example.com/" + std::string(60, 'a') + "cb";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(pattern->test(url));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_TRUE(pattern->test("https://example.com/aab"));
}

TEST(UrlPatternTest, HasRegexpGroupsOnlyForCustomRegularExpressions) {
  struct Case {
    const char* pathname;
    bool has;
  };
  const Case cases[] = {
      {"/:id", false}, {"/*", false}, {"/(.*)", false}, {"/:id([^\\/]+?)", false},
      {"/(\\d+)", true}, {"/:id(\\d+)", true}, {"{/(a|b)}?", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pathname);
    UrlPatternInit init;
    init.pathname = c.pathname;
    auto pattern = UrlPattern::create(init);
    ASSERT_TRUE(pattern) << pattern.error();
    EXPECT_EQ(pattern->has_regexp_groups(), c.has);
  }
}

TEST(UrlPatternTest, IllFormedUtf8IsReadAsReplacementCharacters) {
  UrlPatternInit init;
  init.pathname = "/a\xff" "b";
  auto pattern = UrlPattern::create(init);
  ASSERT_TRUE(pattern) << pattern.error();
  EXPECT_EQ(pattern->pathname(), "/a%EF%BF%BDb");
  EXPECT_TRUE(pattern->test("https://example.com/a\xef\xbf\xbd" "b"));
  // Matching never needs well-formed input.
  auto any = UrlPattern::create(UrlPatternInit{});
  ASSERT_TRUE(any);
  UrlPatternInit input;
  input.hash = "\xc0\x80\xed\xa0\x80";
  EXPECT_TRUE(any->test(input));
}

TEST(UrlPatternTest, ExecReportsGroupsByNameAndInputs) {
  auto pattern = UrlPattern::create("/books/:id(\\d+){/:rest}*", "https://example.com");
  ASSERT_TRUE(pattern) << pattern.error();
  auto result = pattern->exec("/books/42/a/b", "https://example.com");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->inputs_text, (std::vector<std::string>{"/books/42/a/b", "https://example.com"}));
  EXPECT_EQ(result->pathname.input, "/books/42/a/b");
  EXPECT_EQ(result->pathname.groups.at("id"), "42");
  EXPECT_EQ(result->pathname.groups.at("rest"), "a/b");
  auto bare = pattern->exec("/books/7", "https://example.com");
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->pathname.groups.at("rest").has_value());
  EXPECT_FALSE(pattern->test("/books/x", "https://example.com"));
}

TEST(UrlPatternTest, MovedPatternKeepsMatching) {
  auto created = UrlPattern::create("https://example.com/:x");
  ASSERT_TRUE(created);
  UrlPattern moved = std::move(*created);
  UrlPattern assigned = std::move(moved);
  EXPECT_TRUE(assigned.test("https://example.com/y"));
  EXPECT_EQ(assigned.pathname(), "/:x");
}

}  // namespace
}  // namespace zelkor::test
