// The program's one web context: where its website data lives and what it
// lets pages keep and fetch.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace platform::gtk {

// A web context that keeps its data in $XDG_DATA_HOME/<package_name>/ (local
// storage, IndexedDB, and cookies in cookies.sqlite) and its cache in
// $XDG_CACHE_HOME/<package_name>/. The folders carry the package name, not
// the name the program was started under, so a renamed copy or a link to the
// program finds the same data. Third-party cookies are refused and
// downloads are not made. The caller owns the context.
WebKitWebContext* make_web_context(const std::string& package_name);

}  // namespace platform::gtk
