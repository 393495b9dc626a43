// "Process a URLPatternInit": fills components from the base URL and, for
// an input to match, canonicalises them.
#pragma once

#include "platform/core/result.h"
#include "platform/url/url_pattern.h"

namespace platform::url::pattern {

// Pattern: the components are pattern text, escaped where they come from
// the base URL. Url: they are a URL's parts, canonicalised.
enum class InitType { Pattern, Url };

// `start` holds the components the result begins with (nullopt for none).
Result<UrlPatternInit> process_init(const UrlPatternInit& init, InitType type, const UrlPatternInit& start);

}  // namespace platform::url::pattern
