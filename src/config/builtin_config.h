// The built-in configuration record: every value the program carries, built
// from constants once at start-up and handed to the platform.
#pragma once

#include "platform/core/config.h"

namespace zelkor {

inline constexpr const char* kUserAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
    "Version/18.6 Safari/605.1.15 ZelkorDesktop/1.0";

// The embedded pages the program carries: one page, "/index.html", compressed.
platform::EmbeddedAssets embedded_assets();

platform::Context builtin_config(platform::EmbeddedAssets assets);

}  // namespace zelkor
