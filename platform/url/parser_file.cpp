// The states of file URLs: host or no host, drive letters, file bases.
#include "platform/url/host.h"
#include "platform/url/parser.h"

namespace platform::url::detail {

Parser::Step Parser::file() {
  // 1-2.
  set_scheme("file");
  url_.host.emplace();
  if (c_ == '/' || c_ == '\\') {
    // 3.
    state_ = State::FileSlash;
  } else if (base_ != nullptr && base_->scheme == "file") {
    // 4.1. Relative to a file base.
    url_.host = base_->host;
    url_.path = base_->path;
    url_.query = base_->query;
    if (c_ == '?') {
      // 4.2.
      begin_query();
    } else if (c_ == '#') {
      // 4.3.
      begin_fragment();
    } else if (c_ != chars::kEof) {
      // 4.4. A drive letter starts a new path instead of replacing the
      // base's last segment.
      url_.query.reset();
      if (!chars::starts_with_windows_drive_letter(from_pointer())) {
        shorten_path();
      } else {
        url_.path.clear();
      }
      state_ = State::Path;
      --pointer_;
    }
  } else {
    // 5.
    state_ = State::Path;
    --pointer_;
  }
  return Step::Continue;
}

Parser::Step Parser::file_slash() {
  if (c_ == '/' || c_ == '\\') {
    // 1.
    state_ = State::FileHost;
    return Step::Continue;
  }
  // 2.1. "/path" against a file base keeps the base's host and drive.
  if (base_ != nullptr && base_->scheme == "file") {
    url_.host = base_->host;
    if (!chars::starts_with_windows_drive_letter(from_pointer()) && !base_->path.empty() &&
        chars::is_normalized_windows_drive_letter(base_->path[0])) {
      url_.path.push_back(base_->path[0]);
    }
  }
  // 2.2.
  state_ = State::Path;
  --pointer_;
  return Step::Continue;
}

Parser::Step Parser::file_host() {
  if (c_ == chars::kEof || c_ == '/' || c_ == '\\' || c_ == '?' || c_ == '#') {
    --pointer_;
    if (!has_override() && chars::is_windows_drive_letter(buffer_)) {
      // 1.1. "file://C:/" is a path; the buffer becomes its first segment.
      state_ = State::Path;
    } else if (buffer_.empty()) {
      // 1.2.
      url_.host.emplace();
      if (has_override()) return Step::Return;
      state_ = State::PathStart;
    } else {
      // 1.3. "localhost" is the empty host.
      auto parsed = host::parse(buffer_, !special());
      if (!parsed) return Step::Failure;
      if (*parsed == "localhost") parsed->clear();
      url_.host = std::move(parsed);
      if (has_override()) return Step::Return;
      buffer_.clear();
      state_ = State::PathStart;
    }
    return Step::Continue;
  }
  // 2.
  buffer_ += static_cast<char>(c_);
  return Step::Continue;
}

}  // namespace platform::url::detail
