// zelkor:// links: recognising them and turning them into page paths.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelkor {

// At least 9 bytes, the first 9 exactly "zelkor://" (case matters).
bool is_link(std::string_view text);

// The first argument that is a link, the program's own path included; or none.
std::optional<std::string> deep_link_from_args(const std::vector<std::string>& args);

// "zelkor://open/p/3" -> "/p/3". Leading "zelkor://", then "open", then "/"
// are stripped as often as they repeat; a rest that is empty or holds ".."
// or "://" gives "/". Never fails.
std::string deep_link_path(std::string_view link);

}  // namespace zelkor
