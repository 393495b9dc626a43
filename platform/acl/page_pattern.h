// Page patterns of the access-control list: how the text of a remote page
// context becomes a compiled URL pattern.
#pragma once

#include <string_view>

#include "platform/core/result.h"
#include "platform/url/url_pattern.h"

namespace platform::acl {

// Compiles a remote page pattern from its text ("https://host" or
// "https://host/*"): the text is parsed as a constructor string; a host
// without a port gets the empty port, so only the scheme's default port
// matches; a missing or empty search or hash, and a missing, empty or "/"
// pathname, become "*". Then it is compiled.
Result<url::UrlPattern> compile_page_pattern(std::string_view text);

}  // namespace platform::acl
