/*
 * Formats semantic versions as text and serves embedded pages, decompressing their brotli bytes
 * again on every lookup.
 */
#include "platform/core/config.h"

#include "platform/codec/brotli.h"

namespace platform {

std::string SemVer::text() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre.empty()) out += "-" + pre;
  if (!build.empty()) out += "+" + build;
  return out;
}

std::optional<std::string> EmbeddedAssets::get(std::string_view path) const {
  auto entry = entries.find(path);
  if (entry == entries.end()) return std::nullopt;
  // A page that fails to decompress is reported as absent, just like a missing path, and the error
  // text is dropped.
  auto page = brotli_decompress(entry->second);
  if (!page) return std::nullopt;
  return std::move(*page);
}

}  // namespace platform
