/*
 * Builds the tray menu and the tray icon. make_tray_menu creates each item once, in a fixed
 * creation order, and stores the handles by id. It then assembles the menu from those handles in a
 * different display order, using the one separator handle in two places. add_tray_icon wires the
 * menu and the two tray handlers into an icon, whose returned handle is dropped once building
 * succeeds.
 */
#include "src/desktop/tray_menu.h"

#include <array>
#include <map>
#include <string>
#include <string_view>

#include "src/desktop/labels.h"
#include "src/desktop/tray_handlers.h"

namespace zelkor {

namespace {

constexpr std::string_view kSeparator = "-";

struct Entry {
  std::string_view id;  // kSeparator for the separator
  std::string label;
};

}  // namespace

platform::Result<platform::MenuPtr> make_tray_menu(platform::App& app) {
  // Creation order.
  const std::array<Entry, 7> entries{{
      {"new", with_mod_label("Новый лист  {}+N")},
      {"folder", "Папка с данными"},
      {"update", "Обновления"},
      {"show", with_mod_label("Открыть Zelkor  {}+Space")},
      {"graph", "Граф связей"},
      {kSeparator, ""},
      {"quit", "Выйти"},
  }};
  std::map<std::string_view, platform::MenuItemPtr> items;
  for (const auto& entry : entries) {
    // ZELKOR_TRY returns the first creation error at once, so no later item is created.
    auto item = ZELKOR_TRY(entry.id == kSeparator
                    ? app.create_separator()
                    : app.create_menu_item(std::string(entry.id), entry.label, true, std::nullopt));
    // Keyed by id, so the display list below can pick items up by the same ids.
    items[entry.id] = item;
  }
  // Display order; the separator stands twice.
  return app.create_menu({items["new"], items["show"], items["graph"], items[kSeparator], items["folder"],
                          items["update"], items[kSeparator], items["quit"]});
}

platform::Result<void> add_tray_icon(platform::App& app, platform::MenuPtr menu) {
  platform::TrayIconSettings settings{
      .id = "main",
      .icon = app.default_window_icon(),
      .icon_as_template = false,
      .menu_on_left_click = false,
      .tooltip = with_mod_label("Zelkor: {}+N новый лист"),
      .title = std::nullopt,
      .menu = std::move(menu),
  };
  auto icon = ZELKOR_TRY(app.build_tray_icon(std::move(settings), &on_tray_menu, &on_tray_click));
  // The handle goes here; the platform keeps the icon for the program's life.
  return {};
}

}  // namespace zelkor
