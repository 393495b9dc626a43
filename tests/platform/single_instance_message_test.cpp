// The hand-over message between a second launch and the running instance.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gtk/single_instance_message.h"

namespace {

namespace wire = platform::gtk::handover_wire;
using platform::gtk::Handover;

// Encodes a 32-bit number as four bytes, lowest byte first, as the wire's length and count fields
// are checked here; for example, 15 becomes 0x0f followed by three zero bytes.
std::string u32(std::uint32_t v) {
  return std::string{static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff),
                     static_cast<char>((v >> 16) & 0xff), static_cast<char>((v >> 24) & 0xff)};
}

TEST(HandoverWire, KnownBytes) {
  const Handover handover{{"/usr/bin/zelkor", "x"}, "/home/u"};
  // The layout is the magic "ZSI1", the argument count, then each argument as its byte length and
  // bytes, then the working folder the same way; 15 and 7 are the lengths of "/usr/bin/zelkor" and
  // "/home/u".
  const std::string expected = std::string("ZSI1") + u32(2) + u32(15) + "/usr/bin/zelkor" + u32(1) +
                               "x" + u32(7) + "/home/u";
  EXPECT_EQ(wire::encode(handover), expected);
}

TEST(HandoverWire, RoundTrips) {
  // The cases cover no arguments, empty strings, an embedded NUL, bytes that are not UTF-8, and an
  // argument longer than 65535 bytes.
  const std::vector<Handover> cases = {
      {{}, ""},
      {{""}, ""},
      {{"a", "", "b"}, "/"},
      {{std::string("caf\xe9"), std::string("nul\0inside", 10), "zelkor://open/p/3"}, "/tmp/\xff"},
      {{std::string(70000, 'x')}, std::string(300, 'd')},
  };
  for (const Handover& handover : cases) {
    const auto decoded = wire::decode(wire::encode(handover));
    // The outer result fails only for a malformed message; the inner one is empty while the
    // message is still incomplete.
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    ASSERT_TRUE(decoded->has_value());
    EXPECT_EQ(**decoded, handover);
  }
}

TEST(HandoverWire, EveryPrefixIsIncomplete) {
  const std::string message = wire::encode({{"prog", "arg"}, "/cwd"});
  // Every proper prefix, the empty one included, must wait for more bytes rather than fail.
  for (std::size_t n = 0; n < message.size(); ++n) {
    SCOPED_TRACE(n);
    const auto decoded = wire::decode(std::string_view(message).substr(0, n));
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    EXPECT_FALSE(decoded->has_value());
  }
}

TEST(HandoverWire, MalformedMessages) {
  const std::string good = wire::encode({{"prog"}, "/"});
  const std::vector<std::string> bad = {
      "X",                              // wrong magic from the first byte
      "ZSI2" + u32(0) + u32(0),         // wrong version
      "GET / HTTP/1.1\r\n\r\n",         // something else entirely
      good + "x",                       // a byte after the message
      good + good,                      // two messages
  };
  for (const std::string& bytes : bad) {
    SCOPED_TRACE(bytes);
    // Each of these must fail outright, not wait for more bytes.
    EXPECT_FALSE(wire::decode(bytes).has_value());
  }
}

TEST(HandoverWire, LimitIsCheckedOnDeclaredLengths) {
  // A length beyond the limit is refused from the header alone, before the
  // bytes it announces arrive.
  const std::string huge_arg = "ZSI1" + u32(1) + u32(0xfffffff0u);
  // Only 12 bytes are given, yet the declared length alone exceeds the 1024-byte limit.
  const auto one = wire::decode(huge_arg, 1024);
  ASSERT_FALSE(one.has_value());
  const std::string many_args = "ZSI1" + u32(0x40000000u);
  EXPECT_FALSE(wire::decode(many_args, 1024).has_value());
  const std::string long_cwd = "ZSI1" + u32(0) + u32(2000);
  EXPECT_FALSE(wire::decode(long_cwd, 1024).has_value());
  // Exactly at the limit is fine.
  const std::string message = wire::encode({{std::string(100, 'a')}, ""});
  // The limit counts the whole encoded message, so one byte less must be refused.
  EXPECT_TRUE(wire::decode(message, message.size()).has_value());
  EXPECT_FALSE(wire::decode(message, message.size() - 1).has_value());
}

}  // namespace
