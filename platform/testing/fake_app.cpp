/*
 * Test doubles for the application and its windows, hot keys, deep link, menus and tray. Each
 * operation appends a line of text to one shared log, then answers from values a test has set:
 * window scripts, failure maps and optional errors. FakeApp creates the log and hands the same
 * shared pointer to every window, the hot keys and the deep link, so all calls appear in one list
 * in the order they happened. Windows are kept by label. Creating a web view window records its
 * settings and adds a window built with new_window_script.
 */
#include "platform/testing/fake_app.h"

#include <array>
#include <charconv>

namespace platform::testing {

namespace {

// Four bytes giving the single pixel of the 1-by-1 window icon set in the FakeApp constructor.
constexpr std::array<std::uint8_t, 4> kOnePixel{0x20, 0x40, 0x80, 0xff};

// A tray icon that only remembers the id it was built with.
class FakeTrayIcon final : public TrayIcon {
 public:
  explicit FakeTrayIcon(std::string id) : id_(std::move(id)) {}
  std::string id() const override { return id_; }

 private:
  std::string id_;
};

// The set bits of a modifier set, highest first: "8|1"; "0" for none.
std::string modifier_bits(std::uint32_t modifiers) {
  if (modifiers == 0) return "0";
  std::string out;
  // Walks from bit 31 down and writes each set bit's value in decimal. For example, 0x80000001
  // gives "2147483648|1". The shift is done on a uint32_t, so bit 31 stays in range.
  for (int bit = 31; bit >= 0; --bit) {
    const std::uint32_t value = std::uint32_t{1} << bit;
    if ((modifiers & value) == 0) continue;
    if (!out.empty()) out += '|';
    out += std::to_string(value);
  }
  return out;
}

std::string size_text(LogicalSize size) {
  // For example, width 800.0 and height 600.5 give "800x600.5".
  return format_length(size.width) + "x" + format_length(size.height);
}

}  // namespace

std::string format_length(double value) {
  std::array<char, 64> buffer{};
  // Without a format argument, to_chars writes the shortest text that reads back to the same
  // double, so 800.0 gives "800" and 0.1 gives "0.1".
  auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  // Answers "?" whenever to_chars reports an error.
  if (ec != std::errc{}) return "?";
  return std::string(buffer.data(), end);
}

// Modifier bits, a colon, then the key code. For example, no modifiers and code "KeyA" give
// "0:KeyA".
std::string hotkey_text(const HotKey& key) { return modifier_bits(key.modifiers) + ":" + key.code; }

// ---- FakeWindow ----------------------------------------------------------

FakeWindow::FakeWindow(std::string label, std::shared_ptr<Log> log, WindowScript script)
    : script(std::move(script)), label_(std::move(label)), log_(std::move(log)) {}

Result<void> FakeWindow::act(const std::string& operation, const std::string& detail) {
  // The call is logged before the failure check, so a failing operation still shows in the log.
  // The detail follows the name after one space, or is left out when it is empty.
  log_->push_back(label_ + "." + operation + (detail.empty() ? "" : " " + detail));
  // Failures are looked up by operation name only. For example, failing {"show": "no display"}
  // makes every show call fail with that text.
  if (auto failure = script.failing.find(operation); failure != script.failing.end())
    return error(failure->second);
  return {};
}

Result<void> FakeWindow::show() { return act("show"); }
Result<void> FakeWindow::hide() { return act("hide"); }
Result<void> FakeWindow::unminimize() { return act("unminimize"); }
Result<void> FakeWindow::set_focus() { return act("set_focus"); }
// Logs a line such as "main.set_inner_size 800x600".
Result<void> FakeWindow::set_inner_size(LogicalSize size) { return act("set_inner_size", size_text(size)); }
Result<void> FakeWindow::center() { return act("center"); }
Result<void> FakeWindow::navigate(const url::Url& address) { return act("navigate", address.href()); }

Result<bool> FakeWindow::is_visible() {
  // The queries log only their name and answer from the public script. The script is read at call
  // time, so a test can change the answer between calls, and these queries never fail.
  log_->push_back(label_ + ".is_visible");
  return script.visible;
}

Result<std::optional<Monitor>> FakeWindow::current_monitor() {
  log_->push_back(label_ + ".current_monitor");
  return script.monitor;
}

Result<PhysicalSize> FakeWindow::inner_size() {
  log_->push_back(label_ + ".inner_size");
  return script.inner_size;
}

// ---- FakeHotKeys, FakeDeepLink --------------------------------------------

Result<void> FakeHotKeys::register_key(const HotKey& key) {
  log_->push_back("hotkey.register " + hotkey_text(key));
  // Failures are looked up by key code only, so every modifier combination of a listed code fails.
  if (auto failure = failing.find(key.code); failure != failing.end()) return error(failure->second);
  return {};
}

Result<void> FakeDeepLink::register_all() {
  log_->push_back("deep_link.register_all");
  // Answers whatever register_result holds when the call is made.
  return register_result;
}

void FakeDeepLink::on_open_url(OpenUrlListener listener) {
  log_->push_back("deep_link.on_open_url");
  listeners_.push_back(std::move(listener));
}

void FakeDeepLink::deliver(const OpenUrlEvent& event) {
  // Listeners run in the order they were added. Nothing in the fake calls them except deliver.
  for (const auto& listener : listeners_) listener(event);
}

// ---- FakeApp ---------------------------------------------------------------

FakeApp::FakeApp() : FakeApp(nullptr) {}

// The default constructor passes a null paths pointer. The hot keys and the deep link receive the
// same log as every window added later.
FakeApp::FakeApp(std::shared_ptr<const Paths> paths)
    : window_icon{kOnePixel, 1, 1},
      paths_(std::move(paths)),
      log_(std::make_shared<Log>()),
      hotkeys_(log_),
      deep_link_(log_) {
  package.name = "zelkor-desktop";
  package.version = SemVer{1, 3, 5, "", ""};
  package.description = "Zelkor: заметки Orlimo в трее";
  configuration.product_name = "Zelkor";
  configuration.version = "1.3.5";
  configuration.identifier = "ru.orlimo.zelkor";
}

FakeWindow& FakeApp::add_window(const std::string& label, WindowScript script) {
  // Adding an existing label replaces the earlier window in the map. The returned reference stays
  // valid while the map or some other holder keeps that window.
  auto window = std::make_shared<FakeWindow>(label, log_, std::move(script));
  windows_[label] = window;
  return *window;
}

FakeWindow* FakeApp::window(const std::string& label) {
  auto found = windows_.find(label);
  // Returns a non-owning pointer for test inspection, unlike window_handle, which shares
  // ownership.
  return found == windows_.end() ? nullptr : found->second.get();
}

std::vector<std::string> FakeApp::window_labels() const {
  std::vector<std::string> labels;
  for (const auto& entry : windows_) labels.push_back(entry.first);
  return labels;
}

WindowPtr FakeApp::window_handle(std::string_view label) const {
  auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : found->second;
}

WindowPtr FakeApp::webview_window(std::string_view label) {
  // Unlike window_handle, this lookup is logged, even when no window has the label.
  log_->push_back("webview_window " + std::string(label));
  auto found = windows_.find(label);
  if (found == windows_.end()) return nullptr;
  return found->second;
}

Result<WindowPtr> FakeApp::create_webview_window(const WebviewWindowSettings& settings) {
  // The settings are logged and stored before the error check, so a failed creation is still
  // recorded and created_ shows what was asked for. A missing user agent is logged as "ua=none".
  log_->push_back("create_window " + settings.label + " " + settings.url.href() + " " + settings.title +
                  " " + size_text(settings.inner_size) + " ua=" + settings.user_agent.value_or("none"));
  created_ = settings;
  if (create_window_error) return error(*create_window_error);
  // The new window gets new_window_script and replaces any window with the same label.
  add_window(settings.label, new_window_script);
  return windows_[settings.label];
}

Result<MenuItemPtr> FakeApp::create_menu_item(std::string id, std::string label, bool enabled,
                                              std::optional<std::string> accelerator) {
  log_->push_back("create_menu_item " + id + " \"" + label + "\" " + (enabled ? "enabled" : "disabled") +
                  " accel=" + accelerator.value_or("none"));
  // Failures are looked up by item id, before any item is made.
  if (auto failure = failing_menu_items.find(id); failure != failing_menu_items.end())
    return error(failure->second);
  // The last field is false, marking a regular item rather than a separator.
  return std::make_shared<const MenuItem>(
      MenuItem{std::move(id), std::move(label), enabled, std::move(accelerator), false});
}

Result<MenuItemPtr> FakeApp::create_separator() {
  log_->push_back("create_separator");
  if (separator_error) return error(*separator_error);
  MenuItem separator;
  separator.separator = true;
  return std::make_shared<const MenuItem>(std::move(separator));
}

Result<MenuPtr> FakeApp::create_menu(std::vector<MenuItemPtr> items) {
  std::string line = "create_menu";
  // Separators are logged as "-", so a line reads like "create_menu open - quit" and shows the
  // menu layout.
  for (const auto& item : items) line += " " + (item->separator ? std::string("-") : item->id);
  log_->push_back(line);
  if (menu_error) return error(*menu_error);
  return std::make_shared<const Menu>(Menu{std::move(items)});
}

Result<TrayIconPtr> FakeApp::build_tray_icon(TrayIconSettings settings, MenuEventHandler on_menu,
                                             TrayEventHandler on_click) {
  log_->push_back("build_tray_icon " + settings.id);
  // The error is checked before anything is stored, so a failed build keeps the previous settings,
  // handlers and icon.
  if (tray_error) return error(*tray_error);
  auto icon = std::make_shared<FakeTrayIcon>(settings.id);
  tray_settings_ = std::move(settings);
  // The menu and click handlers are kept so that a test can call them as if the tray had raised an
  // event.
  on_menu_ = std::move(on_menu);
  on_click_ = std::move(on_click);
  tray_icon_ = icon;
  return icon;
}

void FakeApp::exit(int code) {
  // Records the code and logs it, and does not end the process.
  log_->push_back("exit " + std::to_string(code));
  exit_code_ = code;
}

}  // namespace platform::testing
