// The state machine's loop and the states that read the scheme and decide
// between absolute, relative and authority forms.
#include "platform/url/parser.h"

namespace platform::url::detail {

bool Parser::run() {
  const auto size = static_cast<std::ptrdiff_t>(input_.size());
  for (;;) {
    c_ = pointer_ < size ? static_cast<unsigned char>(input_[static_cast<std::size_t>(pointer_)]) : chars::kEof;
    switch (run_state()) {
      case Step::Failure: return false;
      case Step::Return: return true;
      case Step::Continue: break;
    }
    if (pointer_ >= size) return true;
    ++pointer_;
  }
}

Parser::Step Parser::run_state() {
  switch (state_) {
    case State::SchemeStart: return scheme_start();
    case State::Scheme: return scheme();
    case State::NoScheme: return no_scheme();
    case State::SpecialRelativeOrAuthority: return special_relative_or_authority();
    case State::PathOrAuthority: return path_or_authority();
    case State::Relative: return relative();
    case State::RelativeSlash: return relative_slash();
    case State::SpecialAuthoritySlashes: return special_authority_slashes();
    case State::SpecialAuthorityIgnoreSlashes: return special_authority_ignore_slashes();
    case State::Authority: return authority();
    case State::Host:
    case State::Hostname: return host();
    case State::Port: return port();
    case State::File: return file();
    case State::FileSlash: return file_slash();
    case State::FileHost: return file_host();
    case State::PathStart: return path_start();
    case State::Path: return path();
    case State::OpaquePath: return opaque_path();
    case State::Query: return query();
    case State::Fragment: return fragment();
  }
  return Step::Failure;
}

std::string_view Parser::remaining() const {
  const auto next = static_cast<std::size_t>(pointer_ + 1);
  return next < input_.size() ? input_.substr(next) : std::string_view();
}

std::string_view Parser::from_pointer() const {
  const auto here = static_cast<std::size_t>(pointer_);
  return here < input_.size() ? input_.substr(here) : std::string_view();
}

void Parser::set_scheme(std::string scheme) {
  url_.scheme = std::move(scheme);
  special_ = is_special_scheme(url_.scheme);
}

void Parser::shorten_path() {
  // A file URL's lone drive letter stays.
  if (url_.scheme == "file" && url_.path.size() == 1 && chars::is_normalized_windows_drive_letter(url_.path[0])) {
    return;
  }
  if (!url_.path.empty()) url_.path.pop_back();
}

void Parser::copy_authority_from_base() {
  url_.username = base_->username;
  url_.password = base_->password;
  url_.host = base_->host;
  url_.port = base_->port;
}

void Parser::begin_query() {
  url_.query.emplace();
  state_ = State::Query;
}

void Parser::begin_fragment() {
  url_.fragment.emplace();
  state_ = State::Fragment;
}

Parser::Step Parser::scheme_start() {
  // 1. A letter starts a scheme.
  if (chars::is_alpha(c_)) {
    buffer_ += chars::to_lower(static_cast<char>(c_));
    state_ = State::Scheme;
  } else if (!has_override()) {
    // 2. No scheme at all: read the input again as relative.
    state_ = State::NoScheme;
    --pointer_;
  } else {
    // 3.
    return Step::Failure;
  }
  return Step::Continue;
}

Parser::Step Parser::scheme() {
  // 1. Scheme characters.
  if (chars::is_alnum(c_) || c_ == '+' || c_ == '-' || c_ == '.') {
    buffer_ += chars::to_lower(static_cast<char>(c_));
    return Step::Continue;
  }
  if (c_ == ':') {
    // 2.1. A setter may not switch between special and non-special, nor to
    // "file" while credentials or a port are present, nor away from a file
    // URL with an empty host.
    if (has_override()) {
      const bool buffer_special = is_special_scheme(buffer_);
      if (special() != buffer_special) return Step::Return;
      if ((url_.includes_credentials() || url_.port) && buffer_ == "file") return Step::Return;
      if (url_.scheme == "file" && url_.host && url_.host->empty()) return Step::Return;
    }
    // 2.2.
    set_scheme(std::move(buffer_));
    // 2.3. The setter drops a port that is now the default.
    if (has_override()) {
      if (url_.port && url_.port == default_port(url_.scheme)) url_.port.reset();
      return Step::Return;
    }
    // 2.4.
    buffer_.clear();
    if (url_.scheme == "file") {
      // 2.5.
      state_ = State::File;
    } else if (special() && base_ != nullptr && base_->scheme == url_.scheme) {
      // 2.6. Same special scheme as the base: maybe relative.
      state_ = State::SpecialRelativeOrAuthority;
    } else if (special()) {
      // 2.7.
      state_ = State::SpecialAuthoritySlashes;
    } else if (remaining().starts_with('/')) {
      // 2.8.
      state_ = State::PathOrAuthority;
      ++pointer_;
    } else {
      // 2.9. "scheme:rest" without a slash has an opaque path.
      url_.has_opaque_path = true;
      url_.opaque_path.clear();
      url_.path.clear();
      state_ = State::OpaquePath;
    }
    return Step::Continue;
  }
  if (!has_override()) {
    // 3. Not a scheme after all: start over without one.
    buffer_.clear();
    state_ = State::NoScheme;
    pointer_ = -1;
    return Step::Continue;
  }
  // 4.
  return Step::Failure;
}

Parser::Step Parser::no_scheme() {
  // 1. Without a scheme there must be a base, and it may not have an opaque
  // path unless only a fragment follows.
  if (base_ == nullptr || (base_->has_opaque_path && c_ != '#')) return Step::Failure;
  if (base_->has_opaque_path) {
    // 2. "#fragment" against an opaque-path base.
    set_scheme(base_->scheme);
    url_.has_opaque_path = true;
    url_.opaque_path = base_->opaque_path;
    url_.query = base_->query;
    begin_fragment();
  } else {
    // 3-4.
    state_ = base_->scheme != "file" ? State::Relative : State::File;
    --pointer_;
  }
  return Step::Continue;
}

Parser::Step Parser::special_relative_or_authority() {
  if (c_ == '/' && remaining().starts_with('/')) {
    // 1.
    state_ = State::SpecialAuthorityIgnoreSlashes;
    ++pointer_;
  } else {
    // 2.
    state_ = State::Relative;
    --pointer_;
  }
  return Step::Continue;
}

Parser::Step Parser::path_or_authority() {
  if (c_ == '/') {
    state_ = State::Authority;
  } else {
    state_ = State::Path;
    --pointer_;
  }
  return Step::Continue;
}

Parser::Step Parser::relative() {
  // 2. The base's scheme ("file" bases take the file state instead).
  set_scheme(base_->scheme);
  // 3-4.
  if (is_slash()) {
    state_ = State::RelativeSlash;
    return Step::Continue;
  }
  // 5.1. Everything of the base up to its query.
  copy_authority_from_base();
  url_.path = base_->path;
  url_.query = base_->query;
  if (c_ == '?') {
    // 5.2.
    begin_query();
  } else if (c_ == '#') {
    // 5.3.
    begin_fragment();
  } else if (c_ != chars::kEof) {
    // 5.4. A relative path replaces the base's last segment.
    url_.query.reset();
    shorten_path();
    state_ = State::Path;
    --pointer_;
  }
  return Step::Continue;
}

Parser::Step Parser::relative_slash() {
  if (special() && (c_ == '/' || c_ == '\\')) {
    // 1.
    state_ = State::SpecialAuthorityIgnoreSlashes;
  } else if (c_ == '/') {
    // 2.
    state_ = State::Authority;
  } else {
    // 3. An absolute path on the base's authority.
    copy_authority_from_base();
    state_ = State::Path;
    --pointer_;
  }
  return Step::Continue;
}

Parser::Step Parser::special_authority_slashes() {
  state_ = State::SpecialAuthorityIgnoreSlashes;
  if (c_ == '/' && remaining().starts_with('/')) {
    ++pointer_;
  } else {
    --pointer_;
  }
  return Step::Continue;
}

Parser::Step Parser::special_authority_ignore_slashes() {
  // Any number of slashes of either kind before the authority.
  if (c_ != '/' && c_ != '\\') {
    state_ = State::Authority;
    --pointer_;
  }
  return Step::Continue;
}

}  // namespace platform::url::detail
