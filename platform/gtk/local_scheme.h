// The program's own content scheme: pages compiled into the binary, served
// from memory. Registered as local (so remote pages cannot frame or open it)
// and secure (so HTTPS pages do not see it as mixed content).
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "platform/core/config.h"

namespace platform::gtk {

inline constexpr std::string_view kLocalScheme = "zelkor-app";

// "zelkor-app://localhost/<path>".
std::string local_page_address(std::string_view path);
bool is_local_address(std::string_view address);

// `assets` must outlive the context.
void register_local_scheme(WebKitWebContext* context, const EmbeddedAssets& assets);

}  // namespace platform::gtk
