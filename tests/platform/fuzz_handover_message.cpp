// libFuzzer target: the hand-over message decoder, which reads whatever a
// local process sends to the single-instance socket. A message it accepts
// is exactly the encoding of what it returns; every shorter start of an
// accepted message is "more to come", never a refusal (a launch whose
// message arrives in pieces must not be dropped); a limit is kept.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/gtk/single_instance_message.h"

namespace wire = platform::gtk::handover_wire;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto decoded = wire::decode(bytes);
  // A small limit refuses anything longer, whole or not.
  constexpr std::size_t kSmall = 64;
  const auto limited = wire::decode(bytes, kSmall);
  if (size > kSmall && limited) std::abort();
  if (limited && !decoded) std::abort();  // a smaller limit never lets more through
  if (!decoded || !*decoded) return 0;
  if (wire::encode(**decoded) != bytes) std::abort();
  if (size <= kSmall && (!limited || *limited != *decoded)) std::abort();
  // Cut short anywhere (all of the first bytes, then a few points further
  // on): not yet a message, and not an error.
  for (std::size_t cut = 0; cut < size; cut = cut < 32 ? cut + 1 : cut + 1 + (size - cut) / 8) {
    const auto part = wire::decode(bytes.substr(0, cut));
    if (!part || *part) std::abort();
  }
  return 0;
}
