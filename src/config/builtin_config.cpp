/*
 * Builds the program's fixed start-up context from build constants and embedded assets: the main
 * window, tray icon, bundle icons, plugin settings, package details, icon pictures and access
 * control. Everything is assembled fresh on each call. embedded_assets supplies the compressed
 * page, which builtin_config then moves into the context. A constant that fails to parse ends the
 * process instead of returning an error.
 */
#include "src/config/builtin_config.h"

#include <cstdio>
#include <cstdlib>

#include "build_settings.h"
#include "platform/url/url.h"
#include "src/config/access_control.h"
#include "src/config/assets/embedded_assets.h"

namespace zelkor {

namespace {

// The constants are fixed, so a failure here is a build mistake: stop.
[[noreturn]] void construction_failed(const char* what) {
  std::fprintf(stderr, "built-in configuration: %s\n", what);
  std::exit(101);
}

platform::WindowConfig main_window_config() {
  platform::WindowConfig window;
  window.label = "main";
  // The trailing slash opens the window at the origin's root, and parsing it checks that the
  // origin is an absolute URL.
  auto address = platform::url::parse(std::string(build::kOrigin) + "/");
  if (!address) construction_failed("the window address is not an absolute URL");
  window.url = {.external = true, .href = address->href()};
  window.user_agent = kUserAgent;
  window.title = "Zelkor";
  window.inner_size = {1180, 780};
  window.min_inner_size = platform::LogicalSize{420, 380};
  window.center = true;
  window.visible = false;
  window.theme = platform::Theme::Dark;
  window.background_color = platform::Rgba{11, 11, 11, 255};
  return window;
}

nlohmann::json plugin_section() {
  nlohmann::json plugins = nlohmann::json::object();
  plugins["deep-link"] = {{"desktop", {{"schemes", {"zelkor"}}}}};
  // The update manifest is fetched from the same origin the window loads, under /updates.
  plugins["updater"] = {
      {"endpoints", {std::string(build::kOrigin) + "/updates/latest.json"}},
      {"pubkey", build::kUpdaterPubkey},
      {"windows", {{"installMode", "passive"}}},
  };
  return plugins;
}

platform::PackageInfo package_info() {
  platform::PackageInfo package;
  package.name = "Zelkor";
  package.version = {.major = build::kVersionMajor,
                     .minor = build::kVersionMinor,
                     .patch = build::kVersionPatch,
                     .pre = {},
                     .build = {}};
  package.authors = "Orlimo";
  package.description = "Zelkor: заметки Orlimo в трее";
  package.crate_name = "zelkor-desktop";
  return package;
}

}  // namespace

platform::EmbeddedAssets embedded_assets() {
  platform::EmbeddedAssets assets;
  // Only the page is registered, under /index.html, and it stays brotli-compressed here.
  assets.entries.emplace("/index.html", assets::index_html_brotli());
  return assets;
}

platform::Context builtin_config(platform::EmbeddedAssets assets) {
  platform::Context context;
  platform::Config& config = context.config;
  config.product_name = "Zelkor";
  config.version = build::kVersion;
  config.identifier = "ru.orlimo.zelkor";
  config.frontend_dist = "../shell";
  config.windows.push_back(main_window_config());
  config.tray_icon = platform::TrayIconConfig{
      .id = "main",
      .icon_path = "icons/icon.png",
      .icon_as_template = true,
      .menu_on_left_click = true,
      .title = std::nullopt,
      .tooltip = "Zelkor: Ctrl+Shift+N новый лист",
  };
  config.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                         "icons/icon.ico"};
  config.plugins = plugin_section();

  context.package = package_info();
  context.default_window_icon = assets::window_icon();
  context.tray_icon = assets::tray_picture();
  // The assets were taken by value, so they are moved into the context rather than copied.
  context.assets = std::move(assets);
  // The origin given to the access control is the same one the window address is built from, so
  // the remote grant entries match the page the window loads.
  context.acl = config::build_access_control(build::kOrigin);
  return context;
}

}  // namespace zelkor
