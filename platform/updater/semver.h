// Semantic Versioning 2.0.0: parsing and precedence.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"

namespace platform::updater {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> prerelease;  // dot-separated identifiers after "-"
  std::string build;                    // after "+"; never affects precedence
};

// Reads "MAJOR.MINOR.PATCH[-PRERELEASE][+BUILD]"; one leading "v" is tolerated.
[[nodiscard]] Result<Version> parse_version(std::string_view text);

// Precedence of SemVer 2.0.0, section 11: build metadata is ignored, so two
// versions that differ only there compare equivalent.
[[nodiscard]] std::strong_ordering compare_precedence(const Version& a, const Version& b);

}  // namespace platform::updater
