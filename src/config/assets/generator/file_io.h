// Whole-file reads and writes for the asset generator.
#pragma once

#include <string>

#include "platform/core/result.h"

namespace zelkor::assets::generator {

platform::Result<std::string> read_file(const std::string& path);

// Replaces the file with `contents`; a failed write reports the path.
platform::Result<> write_file(const std::string& path, const std::string& contents);

}  // namespace zelkor::assets::generator
