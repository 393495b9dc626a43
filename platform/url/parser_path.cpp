// The states after the authority: path segments, opaque paths, query and
// fragment.
#include "platform/url/parser.h"
#include "platform/url/percent_encode.h"

namespace platform::url::detail {

Parser::Step Parser::path_start() {
  if (special()) {
    // 1. Special URLs always have a path; "\" counts as "/".
    state_ = State::Path;
    if (c_ != '/' && c_ != '\\') --pointer_;
  } else if (!has_override() && c_ == '?') {
    // 2.
    begin_query();
  } else if (!has_override() && c_ == '#') {
    // 3.
    begin_fragment();
  } else if (c_ != chars::kEof) {
    // 4.
    state_ = State::Path;
    if (c_ != '/') --pointer_;
  } else if (has_override() && !url_.host) {
    // 5. The pathname setter on a URL without a host keeps one empty segment.
    url_.path.emplace_back();
  }
  return Step::Continue;
}

Parser::Step Parser::path() {
  // 1. A segment ends.
  if (c_ == chars::kEof || is_slash() || (!has_override() && (c_ == '?' || c_ == '#'))) {
    const bool ends_with_slash = is_slash();
    if (chars::is_double_dot_segment(buffer_)) {
      // 1.2. ".." removes the last segment; at the end it leaves the path
      // ending in "/".
      shorten_path();
      if (!ends_with_slash) url_.path.emplace_back();
    } else if (chars::is_single_dot_segment(buffer_)) {
      // 1.3.
      if (!ends_with_slash) url_.path.emplace_back();
    } else {
      // 1.4. A first-segment drive letter of a file URL is written "C:".
      if (url_.scheme == "file" && url_.path.empty() && chars::is_windows_drive_letter(buffer_)) {
        buffer_[1] = ':';
      }
      url_.path.push_back(std::move(buffer_));
    }
    // 1.5-1.7.
    buffer_.clear();
    if (c_ == '?') begin_query();
    if (c_ == '#') begin_fragment();
    return Step::Continue;
  }
  // 2.
  percent_encode_append(buffer_, static_cast<char>(c_), PercentEncodeSet::Path);
  return Step::Continue;
}

Parser::Step Parser::opaque_path() {
  // The URL Pattern canonicaliser enters here on a fresh record.
  url_.has_opaque_path = true;
  if (c_ == '?') {
    // 1.
    begin_query();
  } else if (c_ == '#') {
    // 2.
    begin_fragment();
  } else if (c_ == ' ') {
    // 3. A space before "?" or "#" is encoded so the path cannot end in one.
    const std::string_view rest = remaining();
    url_.opaque_path += (rest.starts_with('?') || rest.starts_with('#')) ? "%20" : " ";
  } else if (c_ != chars::kEof) {
    // 4.
    percent_encode_append(url_.opaque_path, static_cast<char>(c_), PercentEncodeSet::C0Control);
  }
  return Step::Continue;
}

Parser::Step Parser::query() {
  if (!url_.query) url_.query.emplace();
  // 2. "#" ends the query unless a setter gave the state.
  if (!has_override() && c_ == '#') {
    begin_fragment();
  } else if (c_ != chars::kEof) {
    // 3. Bytes are encoded one by one: the encoding is always UTF-8, so
    // buffering the query first would give the same text.
    percent_encode_append(*url_.query, static_cast<char>(c_),
                          special() ? PercentEncodeSet::SpecialQuery : PercentEncodeSet::Query);
  }
  return Step::Continue;
}

Parser::Step Parser::fragment() {
  if (!url_.fragment) url_.fragment.emplace();
  if (c_ != chars::kEof) {
    percent_encode_append(*url_.fragment, static_cast<char>(c_), PercentEncodeSet::Fragment);
  }
  return Step::Continue;
}

}  // namespace platform::url::detail
