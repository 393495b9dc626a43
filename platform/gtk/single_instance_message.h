// The message a second launch sends to the running instance over the
// single-instance socket, and its reading with a size limit.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"

namespace platform::gtk {

// What a second launch hands over, as bytes: arguments need not be UTF-8.
struct Handover {
  std::vector<std::string> args;
  std::string cwd;
  bool operator==(const Handover&) const = default;
};

// The hand-over message on the socket, all numbers 32-bit little-endian:
//   "ZSI1", argument count, (length, bytes) per argument, cwd length, cwd bytes.
// The receiver answers one byte, kAck, once it has the whole message.
namespace handover_wire {
inline constexpr std::string_view kMagic = "ZSI1";
inline constexpr char kAck = '\x06';
inline constexpr std::size_t kMaxMessageBytes = 4u << 20;

std::string encode(const Handover& handover);
// A whole message; nothing (not yet an error) when `bytes` is only the
// start of one; an error for anything malformed, longer than `limit`, or
// followed by extra bytes.
Result<std::optional<Handover>> decode(std::string_view bytes,
                                       std::size_t limit = kMaxMessageBytes);
}  // namespace handover_wire

}  // namespace platform::gtk
