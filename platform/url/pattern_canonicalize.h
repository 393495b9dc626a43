// Canonicalisation of URL Pattern component text through the URL parser, so
// that fixed pattern text and matched input compare in the URL's own form.
// Each function fails where the URL parser would fail for that component.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/core/result.h"

namespace platform::url::pattern {

Result<std::string> canonicalize_protocol(std::string_view value);
Result<std::string> canonicalize_username(std::string_view value);
Result<std::string> canonicalize_password(std::string_view value);
Result<std::string> canonicalize_hostname(std::string_view value);
// "[" "]" ":" and hex digits only, lower-cased.
Result<std::string> canonicalize_ipv6_hostname(std::string_view value);
// With a protocol, its default port canonicalises to "".
Result<std::string> canonicalize_port(std::string_view value, std::optional<std::string_view> protocol = {});
Result<std::string> canonicalize_pathname(std::string_view value);
Result<std::string> canonicalize_opaque_pathname(std::string_view value);
Result<std::string> canonicalize_search(std::string_view value);
Result<std::string> canonicalize_hash(std::string_view value);

}  // namespace platform::url::pattern
