// A small GTK program around StatusTray and X11HotKeys for the end-to-end
// tests: it prints one line per thing that happens and runs until SIGTERM.
//
//   tray_hotkey_probe [--id ID] [--no-tray] [--no-menu] [--menu-on-left-click]
//                     [--keys Digit3,KeyN,Space] [--hold-exact CODE:plain|numlock]
//
// --hold-exact grabs Super+Shift+CODE straight through Xlib for exactly one
// lock state (none, or Num Lock), as another program might: "held <code> ok"
// or "held <code> failed".
//
// Lines: "grab <code> ok" | "grab <code> failed: <text>", "tooltip <text>",
// "title <text>", "menu layout <ids, - for a separator>", "embedded <xid> <w>x<h>",
// "tray click|double-click left|middle|right down|up", "menu shown",
// "menu item <id> <x> <y> <w> <h>" (root coordinates), "menu hidden",
// "menu <id>", "hotkey <code> pressed|released", "ready".
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <X11/Xlib.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gtk/hotkeys_x11.h"
#include "platform/gtk/tray.h"

namespace {

using platform::TrayIconEvent;

struct Options {
  std::string name = "probe";
  bool tray = true;
  bool menu = true;
  bool menu_on_left_click = false;
  std::vector<std::string> keys = {"Digit3", "KeyN", "Space"};
  std::string hold_exact;
};

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, ',');) {
    if (!part.empty()) out.push_back(part);
  }
  return out;
}

// A 32x32 picture: an opaque blue square with a transparent border.
std::vector<std::uint8_t> make_picture() {
  std::vector<std::uint8_t> rgba(32 * 32 * 4);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      std::uint8_t* p = &rgba[(y * 32 + x) * 4];
      const bool inside = x >= 2 && x < 30 && y >= 2 && y < 30;
      p[0] = 0x20;
      p[1] = 0x60;
      p[2] = 0xe0;
      p[3] = inside ? 0xff : 0x00;
    }
  }
  return rgba;
}

std::string describe(const TrayIconEvent& event) {
  std::string out = event.kind == TrayIconEvent::Kind::DoubleClick ? "tray double-click " : "tray click ";
  switch (event.button) {
    case TrayIconEvent::Button::Left: out += "left"; break;
    case TrayIconEvent::Button::Middle: out += "middle"; break;
    case TrayIconEvent::Button::Right: out += "right"; break;
  }
  out += event.state == TrayIconEvent::ButtonState::Down ? " down" : " up";
  return out;
}

platform::MenuItemPtr item(std::string id, std::string label, bool enabled = true) {
  auto out = std::make_shared<platform::MenuItem>();
  out->id = std::move(id);
  out->label = std::move(label);
  out->enabled = enabled;
  return out;
}

std::string item_id(GtkWidget* widget) {
  if (GTK_IS_SEPARATOR_MENU_ITEM(widget)) return "-";
  const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(widget), platform::gtk::StatusTray::kItemIdKey));
  return id ? id : "?";
}

std::vector<GtkWidget*> menu_children(GtkMenu* menu) {
  std::vector<GtkWidget*> out;
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* l = children; l != nullptr; l = l->next) out.push_back(GTK_WIDGET(l->data));
  g_list_free(children);
  return out;
}

// Once the popped-up menu has its size, prints where each item is on the screen.
gboolean print_item_places(gpointer data) {
  auto* menu = GTK_MENU(data);
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(menu));
  GdkWindow* window = gtk_widget_get_window(top);
  if (window == nullptr) return G_SOURCE_REMOVE;
  int origin_x = 0;
  int origin_y = 0;
  gdk_window_get_origin(window, &origin_x, &origin_y);
  for (GtkWidget* child : menu_children(menu)) {
    const std::string id = item_id(child);
    if (id == "-") continue;
    int x = 0;
    int y = 0;
    gtk_widget_translate_coordinates(child, top, 0, 0, &x, &y);
    GtkAllocation a;
    gtk_widget_get_allocation(child, &a);
    say("menu item " + id + " " + std::to_string(origin_x + x) + " " + std::to_string(origin_y + y) +
        " " + std::to_string(a.width) + " " + std::to_string(a.height));
  }
  return G_SOURCE_REMOVE;
}

void on_menu_map(GtkWidget* menu, gpointer) {
  say("menu shown");
  g_timeout_add(100, print_item_places, menu);
}

void on_menu_unmap(GtkWidget*, gpointer) { say("menu hidden"); }

// Prints the icon's window and size once it is embedded and sized, again
// whenever the size changes.
void print_embedded(platform::gtk::StatusTray* tray) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  const bool embedded = gtk_status_icon_is_embedded(tray->widget());
  const int size = gtk_status_icon_get_size(tray->widget());
  G_GNUC_END_IGNORE_DEPRECATIONS
  const auto xid = tray->x11_window_id();
  if (!embedded || !xid || size <= 1) return;
  say("embedded " + std::to_string(*xid) + " " + std::to_string(size) + "x" + std::to_string(size));
}

gboolean on_size_changed(GtkStatusIcon*, gint, gpointer data) {
  print_embedded(static_cast<platform::gtk::StatusTray*>(data));
  return FALSE;
}

void on_embedded_changed(GObject*, GParamSpec*, gpointer data) {
  print_embedded(static_cast<platform::gtk::StatusTray*>(data));
}

void hold_exact(const std::string& request) {
  const auto colon = request.find(':');
  const std::string code = request.substr(0, colon);
  const unsigned int locks = request.substr(colon + 1) == "numlock" ? Mod2Mask : 0;
  const auto keysym = platform::gtk::keysym_for_code(code);
  GdkDisplay* display = gdk_display_get_default();
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  gdk_x11_display_error_trap_push(display);
  XGrabKey(xdisplay, XKeysymToKeycode(xdisplay, keysym.value_or(0)), Mod4Mask | ShiftMask | locks,
           DefaultRootWindow(xdisplay), False, GrabModeAsync, GrabModeAsync);
  const bool failed = gdk_x11_display_error_trap_pop(display) != 0;
  say("held " + code + (failed ? " failed" : " ok"));
}

gboolean on_terminate(gpointer) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--id" && i + 1 < argc) options.name = argv[++i];
    else if (arg == "--no-tray") options.tray = false;
    else if (arg == "--no-menu") options.menu = false;
    else if (arg == "--menu-on-left-click") options.menu_on_left_click = true;
    else if (arg == "--keys" && i + 1 < argc) options.keys = split(argv[++i]);
    else if (arg == "--hold-exact" && i + 1 < argc) options.hold_exact = argv[++i];
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  // Without a display the tray and the hot keys report their own errors.
  gtk_init_check(&argc, &argv);
  const Options options = parse(argc, argv);
  g_unix_signal_add(SIGTERM, on_terminate, nullptr);

  platform::gtk::X11HotKeys hotkeys(gdk_display_get_default(), [](const platform::HotKey& key, platform::HotKeyState state) {
    say("hotkey " + key.code + (state == platform::HotKeyState::Pressed ? " pressed" : " released"));
  });
  for (const std::string& code : options.keys) {
    platform::HotKey key{platform::modifiers::kSuper | platform::modifiers::kShift, code};
    auto grabbed = hotkeys.grab(key);
    say("grab " + code + (grabbed ? std::string(" ok") : " failed: " + grabbed.error()));
  }

  if (!options.hold_exact.empty()) hold_exact(options.hold_exact);

  const std::vector<std::uint8_t> picture = make_picture();
  std::unique_ptr<platform::gtk::StatusTray> tray;
  if (options.tray) {
    platform::TrayIconSettings settings;
    settings.id = options.name;
    settings.icon = platform::Image{picture, 32, 32};
    settings.tooltip = "Zelkor: Cmd+Shift+N новый лист";
    settings.title = "Zelkor probe " + options.name;
    settings.menu_on_left_click = options.menu_on_left_click;
    if (options.menu) {
      auto separator = std::make_shared<platform::MenuItem>();
      separator->separator = true;
      auto menu = std::make_shared<platform::Menu>();
      // The same separator twice, as a program's menu may hold it.
      menu->items = {item("new", "Новый лист"), item("show", "Открыть Zelkor"), separator,
                     item("off", "Выключено", false), separator, item("quit", "Выйти")};
      settings.menu = menu;
    }
    auto made = platform::gtk::StatusTray::create(
        settings, [](const TrayIconEvent& event) { say(describe(event)); },
        [](const std::string& id) { say("menu " + id); });
    if (!made) {
      say("tray failed: " + made.error());
      return 1;
    }
    tray = std::move(*made);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    g_autofree char* tooltip = gtk_status_icon_get_tooltip_text(tray->widget());
    say(std::string("tooltip ") + (tooltip ? tooltip : "(none)"));
    const char* title = gtk_status_icon_get_title(tray->widget());
    say(std::string("title ") + (title ? title : "(none)"));
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (GtkMenu* menu = tray->menu()) {
      std::string layout;
      for (GtkWidget* child : menu_children(menu)) layout += (layout.empty() ? "" : ",") + item_id(child);
      say("menu layout " + layout);
      g_signal_connect(menu, "map", G_CALLBACK(on_menu_map), nullptr);
      g_signal_connect(menu, "unmap", G_CALLBACK(on_menu_unmap), nullptr);
    }
    g_signal_connect(tray->widget(), "size-changed", G_CALLBACK(on_size_changed), tray.get());
    g_signal_connect(tray->widget(), "notify::embedded", G_CALLBACK(on_embedded_changed), tray.get());
  }
  say("ready");
  gtk_main();
  say("bye");
  return 0;
}
