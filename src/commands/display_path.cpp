/*
 * Turns a native path into message text through the UTF-8 repair helper.
 */
#include "src/commands/display_path.h"

#include "platform/text/utf8.h"

namespace zelkor {

std::string display_path(const std::filesystem::path& path) {
  return platform::text::replace_invalid(path.native());
}

}  // namespace zelkor
