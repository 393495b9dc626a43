#include "platform/core/local_page.h"

#include "platform/url/url.h"

namespace platform {

std::string local_page_address(std::string_view path) {
  std::string address = std::string(kLocalScheme) + "://" + std::string(kLocalHost);
  if (!path.starts_with("/")) address += "/";
  address += path;
  return address;
}

bool is_local_page(std::string_view address) {
  auto url = url::parse(address);
  if (!url || url->scheme != kLocalScheme) return false;
  // An opaque host keeps its case, so "LOCALHOST" is another address.
  if (url->host != kLocalHost || url->includes_credentials() || url->port) return false;
  return !url->has_opaque_path && url->pathname() == kLocalPagePath && !url->query;
}

}  // namespace platform
