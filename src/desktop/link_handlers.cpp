#include "src/desktop/link_handlers.h"

#include "src/desktop/deep_link.h"
#include "src/desktop/main_window.h"

namespace zelkor {

void on_deep_link_event(platform::App& app, const platform::OpenUrlEvent& event) {
  if (event.urls.empty()) return;
  // The parser has already normalised it: "a/../b" arrives as "b".
  show_main_at(app, deep_link_path(event.urls.front().href()));
}

void on_second_instance(platform::App& app, const std::vector<std::string>& args,
                        const std::string& /*cwd*/) {
  const auto link = deep_link_from_args(args);
  show_main_at(app, link ? deep_link_path(*link) : std::string("/"));
}

}  // namespace zelkor
