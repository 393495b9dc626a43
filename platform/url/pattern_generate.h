// From a part list to the component's regular expression (with its group
// names) and back to a normalised pattern string.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/url/pattern_parser.h"

namespace platform::url::pattern {

// Backslash before each of . + * ? ^ $ { } ( ) [ ] | / and backslash.
std::string escape_regexp_string(std::string_view input);
// Backslash before each of + * ? : { } ( ) and backslash.
std::string escape_pattern_string(std::string_view input);

struct GeneratedRegexp {
  std::string source;              // ECMAScript syntax, anchored with ^ and $
  std::vector<std::string> names;  // one per capturing group of the parts
};

GeneratedRegexp generate_regexp_and_names(const std::vector<Part>& parts, const Options& options);
std::string generate_pattern_string(const std::vector<Part>& parts, const Options& options);

}  // namespace platform::url::pattern
