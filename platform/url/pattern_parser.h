// URL Pattern pattern-string parser: turns one component's pattern text into
// a list of parts (fixed text, named or numbered groups with modifiers).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"

namespace platform::url::pattern {

enum class PartType { FixedText, Regexp, SegmentWildcard, FullWildcard };
enum class Modifier { None, Optional, ZeroOrMore, OneOrMore };

struct Part {
  PartType type = PartType::FixedText;
  std::string value;  // fixed text, or the regexp of a Regexp part
  Modifier modifier = Modifier::None;
  std::string name;
  std::string prefix;
  std::string suffix;
};

// The per-component options: the segment delimiter and the prefix that a
// group may take along (both "" or one ASCII code point), and ignore-case.
struct Options {
  std::string delimiter_code_point;
  std::string prefix_code_point;
  bool ignore_case = false;
};

inline Options default_options() { return {}; }
inline Options hostname_options() { return {".", "", false}; }
inline Options pathname_options() { return {"/", "/", false}; }

inline constexpr std::string_view kFullWildcardRegexp = ".*";

// Canonicalises fixed text of the component (UTF-8 in and out).
using EncodingCallback = std::function<Result<std::string>(std::string_view)>;

Result<std::vector<Part>> parse_pattern_string(std::string_view input, const Options& options,
                                               const EncodingCallback& encode);

// "[^" + escaped delimiter + "]+?": what ":name" matches without a regexp.
std::string segment_wildcard_regexp(const Options& options);

}  // namespace platform::url::pattern
