#include "platform/gtk/backends.h"

#include <vector>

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

}  // namespace

std::unique_ptr<backend::TrayBackend> choose_tray_backend() { return std::make_unique<FollowingTrayBackend>(); }

}  // namespace platform::gtk
