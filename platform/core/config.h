// The configuration record a program hands to the platform when it runs:
// the configuration tree, package information, images, embedded assets and
// access-control data. The platform owns it from then on and only reads it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/core/image.h"

namespace platform {

namespace acl {
struct AclData;
}

struct LogicalSize {
  double width = 0;
  double height = 0;
};

struct Rgba {
  std::uint8_t red = 0, green = 0, blue = 0, alpha = 255;
};

enum class Theme { Light, Dark };

// Where a window's web view starts: the local content's index page, or an
// external address (kept as its serialised text).
struct WindowUrl {
  bool external = false;
  std::string href;  // external address, or the local path ("index.html")
};

struct WindowConfig {
  std::string label = "main";
  WindowUrl url;
  std::optional<std::string> user_agent;
  std::string title = "Zelkor";
  LogicalSize inner_size{800, 600};
  std::optional<LogicalSize> min_inner_size;
  std::optional<LogicalSize> max_inner_size;
  bool center = false;
  bool visible = true;
  bool create = true;
  bool resizable = true;
  bool decorations = true;
  bool focus = true;
  std::optional<Theme> theme;
  std::optional<Rgba> background_color;
};

struct TrayIconConfig {
  std::optional<std::string> id;  // an entry without an id gets "main"
  std::string icon_path;
  bool icon_as_template = false;
  bool menu_on_left_click = true;
  std::optional<std::string> title;
  std::optional<std::string> tooltip;
};

struct BundleConfig {
  std::vector<std::string> icons;
  std::string minimum_macos_version = "10.13";
  std::string minimum_ios_version = "14.0";
  struct Point {
    int x = 0, y = 0;
  };
  struct DmgLayout {
    int window_width = 660, window_height = 400;
    Point app_position{180, 170};
    Point applications_folder_position{480, 170};
  } dmg;
};

struct Config {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string frontend_dist;  // the web-part folder, relative to the build
  std::vector<WindowConfig> windows;
  std::optional<TrayIconConfig> tray_icon;
  std::optional<std::string> content_security_policy;
  BundleConfig bundle;
  nlohmann::json plugins = nlohmann::json::object();  // member per plug-in name
};

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre;
  std::string build;
  std::string text() const;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string crate_name;
};

// Pages kept brotli-compressed in the binary, looked up by exact path.
struct EmbeddedAssets {
  std::map<std::string, std::span<const std::uint8_t>, std::less<>> entries;
  std::vector<std::string> global_csp_hashes;
  std::map<std::string, std::vector<std::string>> page_csp_hashes;

  // The decompressed page stored under exactly this path, or nothing.
  std::optional<std::string> get(std::string_view path) const;
};

struct Context {
  Config config;
  PackageInfo package;
  Image default_window_icon;
  std::optional<Image> app_icon;
  std::optional<Image> tray_icon;
  EmbeddedAssets assets;
  std::shared_ptr<const acl::AclData> acl;
};

}  // namespace platform
