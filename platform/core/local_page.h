// The program's own content: one page, compiled into the binary, at one
// address. The content scheme serves only that address, and only a page
// shown from it counts as local for the access check.
#pragma once

#include <string>
#include <string_view>

namespace platform {

inline constexpr std::string_view kLocalScheme = "zelkor-app";
inline constexpr std::string_view kLocalHost = "localhost";
inline constexpr std::string_view kLocalPagePath = "/index.html";

// "zelkor-app://localhost" followed by `path` (a "/" is put in front of a
// path without one).
std::string local_page_address(std::string_view path);

// Whether `address`, parsed as a URL, is exactly the local page: scheme
// zelkor-app (any case, as URL parsing lowers it), host "localhost" as
// written, no user, password or port, path "/index.html" and no query. A
// fragment names a place within the page and is allowed.
bool is_local_page(std::string_view address);

}  // namespace platform
