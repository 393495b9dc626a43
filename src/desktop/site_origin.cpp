/*
 * Picks the navigation origin: ZELKOR_URL when it is set and valid UTF-8, otherwise the build-time
 * origin.
 */
#include "src/desktop/site_origin.h"

#include <cstdlib>

#include "build_settings.h"
#include "platform/text/utf8.h"

namespace zelkor {

std::string site_origin() {
  const char* value = std::getenv("ZELKOR_URL");
  if (value != nullptr && platform::text::is_valid(value)) return value;
  return build::kOrigin;
}

}  // namespace zelkor
