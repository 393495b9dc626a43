#include "src/desktop/deep_link.h"

namespace zelkor {

namespace {

constexpr std::string_view kScheme = "zelkor://";

void strip_all(std::string_view& text, std::string_view prefix) {
  while (text.starts_with(prefix)) text.remove_prefix(prefix.size());
}

}  // namespace

bool is_link(std::string_view text) { return text.starts_with(kScheme); }

std::optional<std::string> deep_link_from_args(const std::vector<std::string>& args) {
  for (const auto& arg : args)
    if (is_link(arg)) return arg;
  return std::nullopt;
}

std::string deep_link_path(std::string_view link) {
  std::string_view rest = link;
  strip_all(rest, kScheme);
  strip_all(rest, "open");
  strip_all(rest, "/");
  if (rest.empty() || rest.find("..") != std::string_view::npos ||
      rest.find("://") != std::string_view::npos)
    return "/";
  return "/" + std::string(rest);
}

}  // namespace zelkor
