#include "platform/url/pattern_component.h"

#include <algorithm>

#include "platform/url/pattern_generate.h"

namespace platform::url::pattern {

Result<Component> compile_component(std::string_view input, const EncodingCallback& encode,
                                    const Options& options) {
  // 1. Parse the pattern text into parts.
  auto parts = ZELKOR_TRY(parse_pattern_string(input, options, encode));
  // 2. Generate the regular expression and compile it ("v", or "vi").
  GeneratedRegexp generated = generate_regexp_and_names(parts, options);
  auto regexp = ZELKOR_TRY(Regexp::compile(generated.source, options.ignore_case));
  // 3. The normalised pattern string, and whether any part is a regexp.
  const bool has_regexp_groups = std::any_of(parts.begin(), parts.end(),
                                             [](const Part& part) { return part.type == PartType::Regexp; });
  return Component{generate_pattern_string(parts, options), std::move(regexp), std::move(generated.names),
                   has_regexp_groups};
}

bool matches_special_scheme(const Component& protocol) {
  for (const char* scheme : {"ftp", "file", "http", "https", "ws", "wss"}) {
    if (protocol.regexp.test(scheme)) return true;
  }
  return false;
}

}  // namespace platform::url::pattern
