#include "src/commands/display_path.h"

#include "src/commands/utf8.h"

namespace zelkor {

std::string display_path(const std::filesystem::path& path) { return utf8::replace_invalid(path.native()); }

}  // namespace zelkor
