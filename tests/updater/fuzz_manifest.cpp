// libFuzzer target: the update manifest, whatever an endpoint serves. A
// manifest that is read has a version, an address and a signature, none
// empty, and written out again as a plain manifest it reads the same.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/updater/manifest.h"

namespace updater = platform::updater;

namespace {

void check(const updater::Manifest& manifest) {
  if (manifest.version.empty() || manifest.url.empty() || manifest.signature.empty()) std::abort();
  nlohmann::json plain = {{"version", manifest.version}, {"url", manifest.url}, {"signature", manifest.signature}};
  if (manifest.notes) plain["notes"] = *manifest.notes;
  if (manifest.pub_date) plain["pub_date"] = *manifest.pub_date;
  const auto again = updater::parse_manifest(plain.dump(), "linux-x86_64");
  if (!again || again->version != manifest.version || again->url != manifest.url ||
      again->signature != manifest.signature || again->notes != manifest.notes || again->pub_date != manifest.pub_date)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (std::string_view platform : {std::string_view("linux-x86_64"), updater::platform_key(), std::string_view()}) {
    if (auto manifest = updater::parse_manifest(text, platform)) check(*manifest);
  }
  return 0;
}
