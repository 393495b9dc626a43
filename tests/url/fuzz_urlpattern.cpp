// libFuzzer target: the input is a pattern text and a URL text separated by
// the first newline. Construction must never crash; a pattern that compiles
// is tested and executed against the URL, as a string and as an init. The
// pattern text also goes straight to the regular-expression translator,
// which a pattern reaches only through its "(...)" groups.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/acl/page_pattern.h"
#include "platform/url/pattern_regexp.h"
#include "platform/url/url_pattern.h"

using platform::url::UrlPattern;
using platform::url::UrlPatternInit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\n');
  const std::string_view pattern_text = input.substr(0, split);
  const std::string_view url_text = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

  // 1. As a constructor string, with and without a base URL, and ignoring case.
  platform::url::UrlPatternOptions options;
  options.ignore_case = (size % 2) == 1;
  if (auto pattern = UrlPattern::create(pattern_text, std::nullopt, options)) {
    const bool tested = pattern->test(url_text);
    const auto result = pattern->exec(url_text);
    if (tested != result.has_value()) __builtin_trap();
    (void)pattern->has_regexp_groups();
  }
  if (auto pattern = UrlPattern::create(pattern_text, "https://example.com/base/", options)) {
    (void)pattern->exec(url_text, "https://example.com/base/");
  }
  (void)platform::acl::compile_page_pattern(pattern_text);

  // 2. The pattern text as the pathname of an init, and the URL text as
  // every component of an input init.
  UrlPatternInit init;
  init.pathname = std::string(pattern_text);
  if (auto pattern = UrlPattern::create(init, options)) {
    UrlPatternInit probe;
    const std::string text(url_text);
    probe.protocol = probe.username = probe.password = probe.hostname = probe.port = text;
    probe.pathname = probe.search = probe.hash = text;
    (void)pattern->exec(probe);
    (void)pattern->test(url_text);
  }

  // 3. The pattern text as an ECMAScript regular expression.
  if (auto regexp = platform::url::pattern::Regexp::compile(pattern_text, options.ignore_case)) {
    const auto groups = regexp->exec(url_text);
    if (groups && groups->size() != regexp->capture_count()) __builtin_trap();
  }
  return 0;
}
