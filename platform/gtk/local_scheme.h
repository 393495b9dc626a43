// The program's own content scheme: the page compiled into the binary,
// served from memory at the one local address (platform/core/local_page.h).
// Registered as local (so remote pages cannot frame or open it) and secure
// (so HTTPS pages do not see it as mixed content).
#pragma once

#include <webkit2/webkit2.h>

#include "platform/core/config.h"
#include "platform/core/local_page.h"

namespace platform::gtk {

// `assets` must outlive the context.
void register_local_scheme(WebKitWebContext* context, const EmbeddedAssets& assets);

}  // namespace platform::gtk
