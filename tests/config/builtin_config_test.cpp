// The built-in configuration record: every value the program carries.
#include <gtest/gtest.h>

#include <string>

#include "build_settings.h"
#include "platform/acl/acl.h"
#include "platform/url/url.h"
#include "src/config/builtin_config.h"

namespace {

using zelkor::builtin_config;
using zelkor::embedded_assets;

// Built on first use and then shared by every test in this file; the function-local static runs
// builtin_config only once.
const platform::Context& context() {
  static const platform::Context built = builtin_config(embedded_assets());
  return built;
}

TEST(BuiltinConfig, IdentityAndPackageInformation) {
  const auto& config = context().config;
  EXPECT_EQ(config.product_name, "Zelkor");
  // The version, origin and pubkey come from build_settings.h, so these checks follow the build's
  // values instead of fixed literals.
  EXPECT_EQ(config.version, zelkor::build::kVersion);
  EXPECT_EQ(config.identifier, "ru.orlimo.zelkor");
  EXPECT_EQ(config.frontend_dist, "../shell");

  const auto& package = context().package;
  EXPECT_EQ(package.name, "Zelkor");
  // The configuration's version is the package's, and both are the project's.
  EXPECT_EQ(package.version.major, zelkor::build::kVersionMajor);
  EXPECT_EQ(package.version.minor, zelkor::build::kVersionMinor);
  EXPECT_EQ(package.version.patch, zelkor::build::kVersionPatch);
  EXPECT_TRUE(package.version.pre.empty());
  EXPECT_TRUE(package.version.build.empty());
  // text() of the SemVer must give exactly the config's version string, so a change to either side
  // breaks this check.
  EXPECT_EQ(package.version.text(), config.version);
  EXPECT_EQ(package.authors, "Orlimo");
  EXPECT_EQ(package.description, "Zelkor: заметки Orlimo в трее");
  EXPECT_EQ(package.crate_name, "zelkor-desktop");
}

TEST(BuiltinConfig, TheOneWindow) {
  const auto& windows = context().config.windows;
  ASSERT_EQ(windows.size(), 1u);
  const auto& window = windows[0];
  EXPECT_EQ(window.label, "main");
  EXPECT_TRUE(window.url.external);
  // The window's URL is the build's origin plus a single trailing slash, and it must parse with
  // the https scheme.
  EXPECT_EQ(window.url.href, std::string(zelkor::build::kOrigin) + "/");
  auto parsed = platform::url::parse(window.url.href);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->scheme, "https");
  ASSERT_TRUE(window.user_agent);
  EXPECT_EQ(*window.user_agent,
            "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
            "Version/18.6 Safari/605.1.15 ZelkorDesktop/1.0");
  // 135 characters: a second check on the same literal above.
  EXPECT_EQ(window.user_agent->size(), 135u);
  EXPECT_EQ(window.title, "Zelkor");
  EXPECT_EQ(window.inner_size.width, 1180);
  EXPECT_EQ(window.inner_size.height, 780);
  ASSERT_TRUE(window.min_inner_size);
  EXPECT_EQ(window.min_inner_size->width, 420);
  EXPECT_EQ(window.min_inner_size->height, 380);
  EXPECT_FALSE(window.max_inner_size);
  EXPECT_TRUE(window.center);
  EXPECT_FALSE(window.visible);
  EXPECT_TRUE(window.create);
  EXPECT_TRUE(window.resizable);
  EXPECT_TRUE(window.decorations);
  EXPECT_EQ(window.theme, platform::Theme::Dark);
  ASSERT_TRUE(window.background_color);
  EXPECT_EQ(window.background_color->red, 11);
  EXPECT_EQ(window.background_color->green, 11);
  EXPECT_EQ(window.background_color->blue, 11);
  EXPECT_EQ(window.background_color->alpha, 255);
}

TEST(BuiltinConfig, ConfiguredTrayIcon) {
  const auto& tray = context().config.tray_icon;
  ASSERT_TRUE(tray);
  EXPECT_EQ(tray->id, "main");
  EXPECT_EQ(tray->icon_path, "icons/icon.png");
  EXPECT_TRUE(tray->icon_as_template);
  EXPECT_TRUE(tray->menu_on_left_click);
  EXPECT_FALSE(tray->title);
  EXPECT_EQ(tray->tooltip, "Zelkor: Ctrl+Shift+N новый лист");
}

TEST(BuiltinConfig, PluginSectionHasExactlyTheTwoMembers) {
  const auto& plugins = context().config.plugins;
  ASSERT_TRUE(plugins.is_object());
  EXPECT_EQ(plugins.size(), 2u);
  // nlohmann::json compares by value, so the order of keys in the parsed literal does not matter.
  EXPECT_EQ(plugins.at("deep-link"), nlohmann::json::parse(R"({"desktop":{"schemes":["zelkor"]}})"));

  const auto& updater = plugins.at("updater");
  EXPECT_EQ(updater.size(), 3u);
  ASSERT_EQ(updater.at("endpoints").size(), 1u);
  std::string endpoint = updater.at("endpoints")[0];
  EXPECT_EQ(endpoint, std::string(zelkor::build::kOrigin) + "/updates/latest.json");
  // No '{' in the endpoint means no template placeholder is left in it.
  EXPECT_EQ(endpoint.find('{'), std::string::npos) << "no placeholders";
  std::string pubkey = updater.at("pubkey");
  // The key must be 152 characters long and equal to the build's key.
  EXPECT_EQ(pubkey.size(), 152u);
  EXPECT_EQ(pubkey, zelkor::build::kUpdaterPubkey);
  EXPECT_EQ(updater.at("windows"), nlohmann::json::parse(R"({"installMode":"passive"})"));
}

TEST(BuiltinConfig, BundleAndImages) {
  const auto& bundle = context().config.bundle;
  EXPECT_EQ(bundle.icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                     "icons/128x128@2x.png", "icons/icon.ico"}));
  EXPECT_EQ(bundle.minimum_macos_version, "10.13");
  EXPECT_EQ(bundle.minimum_ios_version, "14.0");
  EXPECT_FALSE(context().config.content_security_policy);

  EXPECT_EQ(context().default_window_icon.width, 32u);
  EXPECT_EQ(context().default_window_icon.rgba.size(), 4096u);
  ASSERT_TRUE(context().tray_icon);
  EXPECT_EQ(context().tray_icon->width, 512u);
  EXPECT_EQ(context().tray_icon->rgba.size(), 1048576u);
  // No application icon is carried; only the window icon and the tray picture are present.
  EXPECT_FALSE(context().app_icon);
}

TEST(BuiltinConfig, EmbeddedAssetsServeOnlyTheIndexPage) {
  const auto& assets = context().assets;
  EXPECT_EQ(assets.entries.size(), 1u);
  EXPECT_TRUE(assets.global_csp_hashes.empty());
  EXPECT_TRUE(assets.page_csp_hashes.empty());
  // Lookup is exact: only "/index.html" is found. The loop below shows that the root, a missing
  // leading slash, a changed case, a trailing slash and the empty string are not mapped to it.
  auto page = assets.get("/index.html");
  ASSERT_TRUE(page);
  EXPECT_TRUE(page->starts_with("<!doctype html>\n"));
  for (const char* other : {"/", "index.html", "/index.htm", "/INDEX.HTML", "/index.html/", ""}) {
    SCOPED_TRACE(other);
    EXPECT_FALSE(assets.get(other));
  }
}

TEST(BuiltinConfig, AccessControlDataIsCarried) {
  ASSERT_TRUE(context().acl);
  // 104 granted entries, a count tied to the built-in data, and none refused.
  EXPECT_EQ(context().acl->granted.size(), 104u);
  EXPECT_TRUE(context().acl->refused.empty());
}

}  // namespace
