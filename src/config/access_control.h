// The program's access control: its own permission catalogue and the
// granted command table of its one grant, ready-made, beside the
// platform's catalogues.
#pragma once

#include <memory>
#include <string_view>

#include "platform/acl/acl.h"
#include "src/config/grant/grant.h"

namespace zelkor::config {

// The catalogue table (the program's own catalogue under "_program" and
// the platform's), the granted table of 104 command keys (kGrantedKeys, written by the build), an empty refused
// table and has_own_permissions = true. Each key has three entries, all for
// the window labelled "main" with no web-view patterns and no scope: a
// local page, a page matching `builtin_origin`, and a page matching
// `builtin_origin` + "/*". Every pattern is compiled here.
//
// If the origin does not compile as a URL pattern, the two remote entries
// are left out of every key: local pages keep their access and no remote
// page is admitted.
std::shared_ptr<const platform::acl::AclData> build_access_control(std::string_view builtin_origin);

}  // namespace zelkor::config
