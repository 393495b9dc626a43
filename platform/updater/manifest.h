// The update manifest: the JSON document an update endpoint serves.
//
//   {"version": "1.4.0", "notes": "...", "pub_date": "2025-01-01T00:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "..."}}}
//
// "url" and "signature" may instead stand at the top level.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/core/result.h"

namespace platform::updater {

struct Manifest {
  std::string version;  // as written; checked as a semantic version by the caller
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;
  std::string signature;  // Base64 of a minisign signature file
};

// The "platforms" key of the system this program was compiled for, e.g.
// "linux-x86_64"; empty on a machine with no published key.
[[nodiscard]] std::string_view platform_key();

// Reads the manifest. The entry under "platforms" for `platform`, when there
// is one, gives "url" and "signature"; otherwise both come from the top level.
[[nodiscard]] Result<Manifest> parse_manifest(std::string_view json_text, std::string_view platform);

// Reads only what says whether anything is offered ("version", "notes",
// "pub_date"), leaving "url" and "signature" empty: a manifest that offers
// nothing newer needs no package for this system.
[[nodiscard]] Result<Manifest> parse_manifest_offer(std::string_view json_text);

}  // namespace platform::updater
