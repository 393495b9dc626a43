// libFuzzer target: the bridge's JSON reader against nlohmann's parser, the
// reference for what the program sees. Both accept the same texts with the
// same values and types, and refuse the same texts, except where ours is
// stricter on purpose, on bytes a page's JSON.stringify never writes: a
// byte-order mark in front, which nlohmann skips, and a NUL byte outside a
// string, where nlohmann takes the text to end.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/ipc/json_reader.h"

namespace {

using platform::ipc::Json;

std::string shown(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

[[noreturn]] void differ(std::string_view text, const std::string& what) {
  std::fprintf(stderr, "%s on a text of %zu bytes: %.*s\n", what.c_str(), text.size(),
               static_cast<int>(std::min<std::size_t>(text.size(), 300)), text.data());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Json reference = Json::parse(text.begin(), text.end(), nullptr, false);
  const auto read = platform::ipc::read_json(text);
  if (reference.is_discarded()) {
    if (read) differ(text, "accepted what nlohmann refuses: " + shown(*read));
    return 0;
  }
  if (!read) {
    if (text.starts_with("\xEF\xBB\xBF")) return 0;
    const auto nul = text.find('\0');
    if (nul != std::string_view::npos && !Json::parse(text.substr(0, nul), nullptr, false).is_discarded()) return 0;
    differ(text, "refused what nlohmann accepts (" + read.error() + ")");
  }
  // == treats 1 and 1.0 alike; the text shows the types too.
  if (*read != reference || shown(*read) != shown(reference)) {
    differ(text, "read " + shown(*read) + ", nlohmann " + shown(reference));
  }
  return 0;
}
