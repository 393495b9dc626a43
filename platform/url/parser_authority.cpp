// The states that read "user:password@host:port".
#include "platform/url/host.h"
#include "platform/url/parser.h"
#include "platform/url/percent_encode.h"

namespace platform::url::detail {

Parser::Step Parser::authority() {
  if (c_ == '@') {
    // 1.2. A second "@" belongs to the credentials.
    if (at_sign_seen_) buffer_.insert(0, "%40");
    // 1.3.
    at_sign_seen_ = true;
    // 1.4. The first ':' splits username from password.
    for (std::size_t i = 0; i < buffer_.size(); ++i) {
      if (buffer_[i] == ':' && !password_token_seen_) {
        password_token_seen_ = true;
        continue;
      }
      std::string& target = password_token_seen_ ? url_.password : url_.username;
      percent_encode_append(target, buffer_[i], PercentEncodeSet::Userinfo);
    }
    // 1.5.
    buffer_.clear();
  } else if (c_ == chars::kEof || is_slash() || c_ == '?' || c_ == '#') {
    // 2.1. Credentials need a host after them.
    if (at_sign_seen_ && buffer_.empty()) return Step::Failure;
    // 2.2. Read the buffered text again as the host.
    pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
    buffer_.clear();
    state_ = State::Host;
  } else {
    // 3.
    buffer_ += static_cast<char>(c_);
  }
  return Step::Continue;
}

Parser::Step Parser::host() {
  // 1. The host setter on a file URL takes the file host state's rules.
  if (has_override() && url_.scheme == "file") {
    --pointer_;
    state_ = State::FileHost;
    return Step::Continue;
  }
  if (c_ == ':' && !inside_brackets_) {
    // 2.1. A port needs a host.
    if (buffer_.empty()) return Step::Failure;
    // 2.2. The hostname setter takes no port.
    if (override_ == State::Hostname) return Step::Failure;
    // 2.3-2.5.
    auto parsed = host::parse(buffer_, !special());
    if (!parsed) return Step::Failure;
    url_.host = std::move(parsed);
    buffer_.clear();
    state_ = State::Port;
    return Step::Continue;
  }
  if (c_ == chars::kEof || is_slash() || c_ == '?' || c_ == '#') {
    --pointer_;
    // 3.1. Special URLs need a host.
    if (special() && buffer_.empty()) return Step::Failure;
    // 3.2. A setter may not empty the host of a URL with credentials or port.
    if (has_override() && buffer_.empty() && (url_.includes_credentials() || url_.port)) return Step::Failure;
    // 3.3-3.5.
    auto parsed = host::parse(buffer_, !special());
    if (!parsed) return Step::Failure;
    url_.host = std::move(parsed);
    buffer_.clear();
    state_ = State::PathStart;
    // 3.6.
    return has_override() ? Step::Return : Step::Continue;
  }
  // 4. Colons inside brackets belong to an IPv6 address.
  if (c_ == '[') inside_brackets_ = true;
  if (c_ == ']') inside_brackets_ = false;
  buffer_ += static_cast<char>(c_);
  return Step::Continue;
}

Parser::Step Parser::port() {
  // 1.
  if (chars::is_digit(c_)) {
    buffer_ += static_cast<char>(c_);
    return Step::Continue;
  }
  // 2. The port ends here; a setter stops at the first non-digit.
  if (c_ == chars::kEof || is_slash() || c_ == '?' || c_ == '#' || has_override()) {
    if (!buffer_.empty()) {
      // 2.1.1-2.1.2. At most 65535, leading zeros allowed.
      std::uint32_t value = 0;
      for (const char digit : buffer_) {
        value = value * 10 + static_cast<std::uint32_t>(digit - '0');
        if (value > 0xFFFF) return Step::Failure;
      }
      // 2.1.3. The scheme's default port is no port.
      const auto port = static_cast<std::uint16_t>(value);
      if (default_port(url_.scheme) == port) {
        url_.port.reset();
      } else {
        url_.port = port;
      }
      // 2.1.4-2.1.5.
      buffer_.clear();
      if (has_override()) return Step::Return;
    }
    // 2.2. The port setter needs at least one digit.
    if (has_override()) return Step::Failure;
    // 2.3.
    state_ = State::PathStart;
    --pointer_;
    return Step::Continue;
  }
  // 3.
  return Step::Failure;
}

}  // namespace platform::url::detail
