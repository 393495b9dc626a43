// The URL parser as the program uses it, plus the entry points URL Pattern
// relies on. The conformance runner (wpt_url) covers the standard's cases.
#include <gtest/gtest.h>

#include "platform/url/url.h"

namespace zelkor::test {
namespace {

using namespace platform::url;

struct HrefCase {
  const char* input;
  const char* base;  // nullptr: none
  const char* href;  // nullptr: must not parse
};

TEST(UrlParse, ProgramAddressesAndEscaping) {
  const HrefCase cases[] = {
      // The built-in origin followed by "/" is the main window's address.
      {"https://zelkor.orlimo.ru/", nullptr, "https://zelkor.orlimo.ru/"},
      {"https://zelkor.orlimo.ru" "/p/3", nullptr, "https://zelkor.orlimo.ru/p/3"},
      // An empty site origin leaves the bare page path, which is no URL.
      {"/p/3", nullptr, nullptr},
      {"", nullptr, nullptr},
      // A site origin ending in "/" keeps both slashes.
      {"https://zelkor.orlimo.ru//p/3", nullptr, "https://zelkor.orlimo.ru//p/3"},
      // Deep links: dot segments are resolved in a non-special URL too.
      {"zelkor://open/a/../b", nullptr, "zelkor://open/b"},
      {"zelkor://open/a/%2E%2e/b/./c", nullptr, "zelkor://open/b/c"},
      // Space and non-ASCII in a non-special path are percent-encoded as UTF-8.
      {"zelkor://open/my notes/\xD0\xB7\xD0\xB0\xD0\xBC\xD0\xB5\xD1\x82\xD0\xBA\xD0\xB8", nullptr,
       "zelkor://open/my%20notes/%D0%B7%D0%B0%D0%BC%D0%B5%D1%82%D0%BA%D0%B8"},
      // Invalid UTF-8 reads as U+FFFD.
      {"zelkor://open/\xFF\xC3", nullptr, "zelkor://open/%EF%BF%BD%EF%BF%BD"},
      // Host through UTS #46: mapping, nontransitional sharp s, Punycode.
      {"https://Zelkor.\xD0\xA0\xD0\xA4/", nullptr, "https://zelkor.xn--p1ai/"},
      {"https://fa\xC3\x9F.de/", nullptr, "https://xn--fa-hia.de/"},
      {"https://a\xE2\x80\x8D" "b.de/", nullptr, nullptr},  // a joiner out of context
      // Relative references against the site.
      {"../x?q#f", "https://zelkor.orlimo.ru/p/3", "https://zelkor.orlimo.ru/x?q#f"},
      {"//other.example", "https://zelkor.orlimo.ru/p/3", "https://other.example/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const auto url = c.base ? parse(c.input, std::string_view(c.base)) : parse(c.input);
    if (c.href == nullptr) {
      EXPECT_FALSE(url.has_value()) << url->href();
    } else {
      ASSERT_TRUE(url.has_value());
      EXPECT_EQ(url->href(), c.href);
    }
  }
}

TEST(UrlParse, DeepLinkKeepsHostAndPath) {
  const auto url = parse("zelkor://open/p/3?x=1#top");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->protocol(), "zelkor:");
  EXPECT_EQ(url->hostname(), "open");
  EXPECT_EQ(url->pathname(), "/p/3");
  EXPECT_EQ(url->search(), "?x=1");
  EXPECT_EQ(url->hash(), "#top");
  EXPECT_EQ(url->serialize(true), "zelkor://open/p/3?x=1");
}

TEST(UrlParse, Origins) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://zelkor.orlimo.ru:443/p", "https://zelkor.orlimo.ru"},
      {"http://127.1:8080/", "http://127.0.0.1:8080"},
      {"wss://[0:0::1]/", "wss://[::1]"},
      {"zelkor://open/p/3", "null"},
      {"file:///home/a", "null"},
      {"blob:https://zelkor.orlimo.ru/uuid", "https://zelkor.orlimo.ru"},
      {"blob:zelkor://open/uuid", "null"},
  };
  for (const auto& [input, origin] : cases) {
    SCOPED_TRACE(input);
    const auto url = parse(input);
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->origin(), origin);
  }
}

// URL Pattern canonicalises each component by running the parser from one
// state on a prepared record; these are the answers it depends on.
TEST(UrlBasicParse, StateOverrides) {
  struct Case {
    State state;
    const char* input;
    bool ok;
    const char* href;  // of the record afterwards, when ok
  };
  const Case cases[] = {
      {State::Hostname, "Example.COM", true, "https://example.com/"},
      {State::Hostname, "example.com:8080", false, nullptr},  // no port through hostname
      {State::Port, "8080", true, "https://host:8080/"},
      {State::Port, "8080foo", true, "https://host:8080/"},   // stops at the first non-digit
      {State::Port, "443", true, "https://host/"},            // the default port is no port
      {State::Port, "foo", false, nullptr},
      {State::Port, "65536", false, nullptr},
      {State::SchemeStart, "wss:", true, "wss://host/"},
      {State::SchemeStart, "zelkor:", true, "https://host/"},  // special stays special
      {State::PathStart, "/a b/../c", true, "https://host/c"},
      {State::Query, "a b#c", true, "https://host/?a%20b%23c"},
      {State::Fragment, "a b#c", true, "https://host/#a%20b#c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto url = parse("https://host/");
    ASSERT_TRUE(url.has_value());
    if (c.state == State::PathStart) url->path.clear();
    if (c.state == State::Query) url->query.emplace();
    if (c.state == State::Fragment) url->fragment.emplace();
    EXPECT_EQ(basic_parse(c.input, nullptr, *url, c.state), c.ok);
    if (c.ok) {
      EXPECT_EQ(url->href(), c.href);
    }
  }
}

TEST(UrlBasicParse, OpaquePathAndUserinfoOnFreshRecords) {
  Url url;
  ASSERT_TRUE(basic_parse("text/plain,a b ", nullptr, url, State::OpaquePath));
  EXPECT_EQ(url.pathname(), "text/plain,a b ");

  Url user;
  user.set_username("a b:c@d");
  user.set_password("\xC3\xA9/");
  EXPECT_EQ(user.username, "a%20b%3Ac%40d");
  EXPECT_EQ(user.password, "%C3%A9%2F");
}

TEST(PercentEncode, EachSetEncodesExactlyItsCharacters) {
  const std::string_view punctuation = " !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~\xC3\xA9";
  const std::pair<PercentEncodeSet, const char*> cases[] = {
      {PercentEncodeSet::Fragment, "%20!%22#$%&'()*+,-./:;%3C=%3E?@[\\]^_%60{|}~%C3%A9"},
      {PercentEncodeSet::Query, "%20!%22%23$%&'()*+,-./:;%3C=%3E?@[\\]^_`{|}~%C3%A9"},
      {PercentEncodeSet::SpecialQuery, "%20!%22%23$%&%27()*+,-./:;%3C=%3E?@[\\]^_`{|}~%C3%A9"},
      {PercentEncodeSet::Path, "%20!%22%23$%&'()*+,-./:;%3C=%3E%3F@[\\]%5E_%60%7B|%7D~%C3%A9"},
      {PercentEncodeSet::Userinfo,
       "%20!%22%23$%&'()*+,-.%2F%3A%3B%3C%3D%3E%3F%40%5B%5C%5D%5E_%60%7B%7C%7D~%C3%A9"},
      {PercentEncodeSet::Component,
       "%20!%22%23%24%25%26'()*%2B%2C-.%2F%3A%3B%3C%3D%3E%3F%40%5B%5C%5D%5E_%60%7B%7C%7D~%C3%A9"},
  };
  for (const auto& [set, expected] : cases) {
    SCOPED_TRACE(static_cast<int>(set));
    EXPECT_EQ(percent_encode(punctuation, set), expected);
  }
  EXPECT_EQ(percent_encode(punctuation, PercentEncodeSet::FormUrlencoded, true),
            "+%21%22%23%24%25%26%27%28%29*%2B%2C-.%2F%3A%3B%3C%3D%3E%3F%40%5B%5C%5D%5E_%60%7B%7C%7D%7E%C3%A9");
  EXPECT_EQ(percent_encode("\x01\x7F", PercentEncodeSet::C0Control), "%01%7F");
  EXPECT_EQ(percent_decode("%41%zz%4%c3%A9"), "A%zz%4\xC3\xA9");
}

}  // namespace
}  // namespace zelkor::test
