// Page patterns of the access-control list.
#include "platform/acl/page_pattern.h"

namespace platform::acl {

Result<url::UrlPattern> compile_page_pattern(std::string_view text) {
  // 1. The text as a constructor string, which must name its protocol.
  auto init = ZELKOR_TRY(url::parse_constructor_string(text));
  if (!init.protocol) return error("page pattern '" + std::string(text) + "' names no protocol");
  // 2. A host without a port: only the default port.
  if (init.hostname && !init.port) init.port.emplace();
  // 3. The rest of the URL is free unless the text restricts it.
  const std::string any = "*";
  if (!init.search || init.search->empty()) init.search = any;
  if (!init.hash || init.hash->empty()) init.hash = any;
  if (!init.pathname || init.pathname->empty() || *init.pathname == "/") init.pathname = any;
  // 4. Compile.
  return url::UrlPattern::create(init);
}

}  // namespace platform::acl
