// The one check every tray backend makes of an icon's picture.
#pragma once

#include "platform/core/image.h"
#include "platform/core/result.h"

namespace platform::gtk {

// Each side 1 to 4096 pixels, and exactly width × height × 4 bytes.
Result<void> check_tray_picture(const Image& image);

}  // namespace platform::gtk
