#include "src/desktop/site_origin.h"

#include <cstdlib>

#include "build_settings.h"
#include "platform/url/chars.h"

namespace zelkor {

std::string site_origin() {
  const char* value = std::getenv("ZELKOR_URL");
  if (value != nullptr && platform::url::chars::is_valid_utf8(value)) return value;
  return build::kOrigin;
}

}  // namespace zelkor
