/*
 * Encodes a Handover as the magic prefix, a little-endian u32 argument count, each argument as a
 * u32 length followed by its bytes, then the working directory the same way. `decode` can be fed a
 * growing buffer: it returns an empty optional while more bytes could still complete a valid
 * message, an error once none could, and the Handover when the bytes end exactly after the working
 * directory.
 */
#include "platform/gtk/single_instance_message.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace platform::gtk {

namespace handover_wire {

namespace {

// Little-endian: 0x01020304 is written as the bytes 04 03 02 01.
void put_u32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xff));
}

// Reads a message front to back; nothing when the bytes end before the
// part asked for does.
struct Reader {
  std::string_view bytes;
  std::size_t pos = 0;

  std::optional<std::uint32_t> u32() {
    // `pos` never passes the end of `bytes`, so this subtraction cannot wrap.
    if (bytes.size() - pos < 4) return std::nullopt;
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= std::uint32_t{static_cast<unsigned char>(bytes[pos + i])} << (8 * i);
    pos += 4;
    return value;
  }
  std::optional<std::string> text(std::uint32_t length) {
    if (bytes.size() - pos < length) return std::nullopt;
    std::string value(bytes.substr(pos, length));
    pos += length;
    return value;
  }
};

}  // namespace

std::string encode(const Handover& handover) {
  std::string out(kMagic);
  put_u32(out, static_cast<std::uint32_t>(handover.args.size()));
  for (const std::string& arg : handover.args) {
    put_u32(out, static_cast<std::uint32_t>(arg.size()));
    out += arg;
  }
  put_u32(out, static_cast<std::uint32_t>(handover.cwd.size()));
  out += handover.cwd;
  return out;
}

Result<std::optional<Handover>> decode(std::string_view bytes, std::size_t limit) {
  if (bytes.size() > limit) return error("hand-over message longer than " + std::to_string(limit) + " bytes");
  // Compares only as much of the magic as has arrived, so a 2-byte start is judged against the
  // magic's first 2 bytes and counts as incomplete, not wrong.
  if (bytes.substr(0, kMagic.size()) != kMagic.substr(0, bytes.size())) {
    return error("not a hand-over message");
  }
  if (bytes.size() < kMagic.size()) return std::nullopt;
  Reader reader{bytes, kMagic.size()};

  // Every part declares its length first, so a message that could not fit
  // in the limit is refused before its bytes arrive.
  const auto too_long = [&](std::uint64_t more) { return reader.pos + more > limit; };
  const auto count = reader.u32();
  if (!count) return std::nullopt;
  // Each argument and the working directory need at least a 4-byte length; 64-bit arithmetic keeps
  // a huge count from wrapping.
  if (too_long(std::uint64_t{*count} * 4 + 4)) return error("hand-over message declares too many arguments");
  Handover handover;
  // Capped so a declared count reserves little before its bytes are there.
  handover.args.reserve(std::min<std::uint32_t>(*count, 1024));
  // Runs count + 1 times: the arguments, then the working directory.
  for (std::uint32_t index = 0; index <= *count; ++index) {
    const auto length = reader.u32();
    if (!length) return std::nullopt;
    if (too_long(*length)) return error("hand-over message longer than " + std::to_string(limit) + " bytes");
    auto value = reader.text(*length);
    if (!value) return std::nullopt;
    // The last part is the working directory.
    if (index < *count) {
      handover.args.push_back(std::move(*value));
    } else {
      handover.cwd = std::move(*value);
    }
  }
  // Bytes beyond the working directory make the message invalid, not complete.
  if (reader.pos != bytes.size()) return error("extra bytes after the hand-over message");
  return handover;
}

}  // namespace handover_wire

}  // namespace platform::gtk
