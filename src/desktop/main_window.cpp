#include "src/desktop/main_window.h"

#include <optional>
#include <string>

#include "src/desktop/site_origin.h"

namespace zelkor {

namespace {

constexpr std::string_view kMainLabel = "main";

// The user agent of the first configured window, when there is one that has one.
std::optional<std::string> configured_user_agent(const platform::Config& config) {
  if (config.windows.empty()) return std::nullopt;
  return config.windows.front().user_agent;
}

// Failures of these three are ignored, as for every window operation here.
void bring_forward(platform::Window& window) {
  (void)window.show();
  (void)window.unminimize();
  (void)window.set_focus();
}

}  // namespace

platform::WindowPtr main_window(platform::App& app) { return app.webview_window(kMainLabel); }

void show_main_at(platform::App& app, std::string_view page_path) {
  std::string address = site_origin();
  address += page_path;

  if (auto window = main_window(app)) {
    bring_forward(*window);
    // An address that does not parse leaves the window at its current page.
    auto url = platform::url::parse(address);
    if (!url) return;
    // Navigated every time, even to the address it already shows.
    (void)window->navigate(*url);
    return;
  }

  auto url = platform::url::parse(address);
  if (!url) return;
  platform::WebviewWindowSettings settings{
      .label = std::string(kMainLabel),
      .url = std::move(*url),
      .title = "Zelkor",
      .inner_size = {1180, 780},
      .user_agent = configured_user_agent(app.config()),
  };
  auto created = app.create_webview_window(settings);
  if (!created || *created == nullptr) return;
  fit_to_monitor(**created);
}

void toggle_main(platform::App& app) {
  auto window = main_window(app);
  if (!window) {
    show_main_at(app, "/");
    return;
  }
  // A failed query counts as hidden.
  auto visible = window->is_visible();
  if (visible && *visible) {
    (void)window->hide();
    return;
  }
  bring_forward(*window);
}

}  // namespace zelkor
