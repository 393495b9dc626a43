#include "platform/gtk/backends.h"

#include <gdk/gdk.h>

#include <chrono>
#include <vector>

#include "platform/gtk/backend_choice.h"
#include "platform/gtk/hotkeys_portal.h"
#include "platform/gtk/hotkeys_x11.h"
#include "platform/gtk/tray_follower.h"

namespace platform::gtk {

namespace {

// Each icon follows the panel: StatusNotifierItem while a watcher runs,
// the XEmbed tray otherwise.
class FollowingTrayBackend final : public backend::TrayBackend {
 public:
  Result<void> add_icon(const TrayIconSettings& settings, EventHandler on_event,
                        MenuItemHandler on_menu_item) override {
    auto tray = TrayFollower::create(settings, std::move(on_event), std::move(on_menu_item));
    if (!tray) return error(tray.error());
    trays_.push_back(std::move(*tray));
    return {};
  }

 private:
  std::vector<std::unique_ptr<TrayFollower>> trays_;
};

// The desktop portal's GlobalShortcuts as a hot-key backend.
class PortalHotKeyBackend final : public backend::HotKeyBackend {
 public:
  explicit PortalHotKeyBackend(std::unique_ptr<PortalHotKeys> portal) : portal_(std::move(portal)) {}
  Result<void> grab(const HotKey& key) override { return portal_->add(key); }

 private:
  std::unique_ptr<PortalHotKeys> portal_;
};

// The desktop may ask its user before it binds the keys.
constexpr std::chrono::seconds kPortalAnswerWait{60};

}  // namespace

std::unique_ptr<backend::TrayBackend> choose_tray_backend() { return std::make_unique<FollowingTrayBackend>(); }

Result<std::unique_ptr<backend::HotKeyBackend>> choose_hotkey_backend(std::string app_name,
                                                                      backend::HotKeyBackend::EventHandler on_event,
                                                                      HotKeyFailureHandler on_late_failure) {
  if (hotkey_backend() == HotKeyBackend::X11Grabs)
    return std::unique_ptr<backend::HotKeyBackend>(
        std::make_unique<X11HotKeys>(gdk_display_get_default(), std::move(on_event)));
  auto portal = PortalHotKeys::connect(std::move(app_name), std::move(on_event), std::move(on_late_failure),
                                       kPortalAnswerWait);
  if (!portal) return error(portal.error());
  return std::unique_ptr<backend::HotKeyBackend>(std::make_unique<PortalHotKeyBackend>(std::move(*portal)));
}

}  // namespace platform::gtk
