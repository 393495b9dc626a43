// Putting checked package members in place under the install folder.
#pragma once

#include <filesystem>
#include <vector>

#include "platform/core/result.h"
#include "platform/updater/package_read.h"

namespace platform::updater {

// Two phases, so that a failure leaves the installed files as they were:
// 1. stage: each member is written beside its installed file under a unique
//    hidden name, synced, and given the old file's mode (0755 or 0644 for a
//    new one, after the archived execute bits); missing folders are made;
// 2. commit: only when every member is staged, each is renamed over its
//    installed file and the folders are synced.
// A failure while staging removes every temporary file and folder made so far.
[[nodiscard]] Result<void> install_members(const std::filesystem::path& prefix,
                                           const std::vector<PackageMember>& members);

}  // namespace platform::updater
