// How a path appears in messages and replies: as text, every byte sequence
// that is not valid UTF-8 replaced by U+FFFD, relative paths left relative.
#pragma once

#include <filesystem>
#include <string>

namespace zelkor {

std::string display_path(const std::filesystem::path& path);

}  // namespace zelkor
