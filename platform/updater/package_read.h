// Reading an update package (a gzip-compressed tar archive) and checking every
// member before anything is written.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"

namespace platform::updater {

struct PackageMember {
  std::string name;  // normalised, relative to the install folder
  unsigned mode = 0;  // permission bits as archived
  std::vector<std::uint8_t> data;
};

// "bin//./zelkor-desktop" -> "bin/zelkor-desktop". Absolute names, ".."
// components and names that come to nothing give nullopt.
[[nodiscard]] std::optional<std::string> normalise_member_name(std::string_view name);

// Every member must be a regular file whose normalised name is one of
// `own_files` (normalised the same way), each at most once; links, devices,
// folders and an empty archive are refused.
[[nodiscard]] Result<std::vector<PackageMember>> read_package(std::span<const std::uint8_t> package,
                                                              const std::vector<std::string>& own_files);

}  // namespace platform::updater
