// The origin every navigation of the desktop shell starts from.
#pragma once

#include <string>

namespace zelkor {

// ZELKOR_URL exactly as set (no trimming, no checks) when it is set and is
// valid UTF-8; else the built-in origin. Read anew at every call.
std::string site_origin();

}  // namespace zelkor
