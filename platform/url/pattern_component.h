// One compiled URL Pattern component: its normalised pattern string, its
// regular expression (compiled once) and the names of its groups.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"
#include "platform/url/pattern_parser.h"
#include "platform/url/pattern_regexp.h"

namespace platform::url::pattern {

struct Component {
  std::string pattern_string;
  Regexp regexp;
  std::vector<std::string> group_names;
  bool has_regexp_groups = false;
};

Result<Component> compile_component(std::string_view input, const EncodingCallback& encode,
                                    const Options& options);

// Whether the protocol component matches one of the special schemes.
bool matches_special_scheme(const Component& protocol);

}  // namespace platform::url::pattern
