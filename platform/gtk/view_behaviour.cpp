/*
 * Makes a WebKit view behave like an app window rather than a browser. apply_view_behaviour sets
 * the view's settings, with developer extras only in builds without NDEBUG, and connects three
 * handlers: one trims the context menu, one refuses navigations to file: addresses, and one
 * replaces a failed load with a page of its own. The failure-page handler reads the window
 * background from a heap FailurePageColours. That object is freed by the handler's destroy notify,
 * so it lives exactly as long as the connection. The page's text colour is chosen from the
 * background's luminance.
 */
#include "platform/gtk/view_behaviour.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "platform/gtk/test_trace.h"

namespace platform::gtk {

namespace {

// Items of the engine's context menu that open another window, start a
// download or open the inspector: the app has no such windows and makes no
// downloads, and the inspector is for developers.
constexpr std::array kRemovedMenuActions = {
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,  WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW, WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW, WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW, WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK,
    WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK,   WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT,
};

bool removed(WebKitContextMenuAction action) {
  // A linear scan over the ten removed actions.
  for (auto kept_out : kRemovedMenuActions)
    if (action == kept_out) return true;
  return false;
}

std::string action_name(WebKitContextMenuAction action) {
  // g_enum_get_value needs the class to be loaded, so it is referenced here. The nick is copied
  // into a std::string before the class is unreferenced, so the returned name never points into
  // the class.
  GEnumClass* actions = G_ENUM_CLASS(g_type_class_ref(WEBKIT_TYPE_CONTEXT_MENU_ACTION));
  GEnumValue* value = g_enum_get_value(actions, action);
  // An action with no value in the enum is traced by its number.
  std::string name = value ? value->value_nick : std::to_string(action);
  g_type_class_unref(actions);
  return name;
}

gboolean trim_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  std::string shown;
  for (GList* item = webkit_context_menu_get_items(menu); item;) {
    auto* entry = static_cast<WebKitContextMenuItem*>(item->data);
    // The iterator moves on before the entry may be removed, because removing the entry takes it
    // out of the list being walked.
    item = item->next;
    WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(entry);
    if (removed(action))
      webkit_context_menu_remove(menu, entry);
    else
      shown += " " + action_name(action);
  }
  // The trace lists the nicks of the kept items in menu order, each preceded by a space.
  test_trace("context menu" + shown);
  return FALSE;  // show the menu
}

// A file dropped on the view and not taken by the page would replace the
// site with the file; the app window stays on its pages.
gboolean refuse_file_navigation(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                gpointer) {
  // Other decision types, such as responses and new-window requests, return FALSE so WebKit
  // decides them as usual.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* address = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // The comparison ignores case, so "FILE:" is refused too. A request with no URI is left to
  // WebKit.
  if (!address || g_ascii_strncasecmp(address, "file:", 5) != 0) return FALSE;
  test_trace(std::string("navigation refused ") + address);
  webkit_policy_decision_ignore(decision);
  // TRUE tells WebKit the decision has been made here and stops other handlers.
  return TRUE;
}

// Relative luminance of an sRGB colour (WCAG 2).
double luminance(const Rgba& color) {
  auto channel = [](std::uint8_t value) {
    double c = value / 255.0;
    // This is sRGB linearisation. For example, 128 gives c ≈ 0.502 and ((0.502 + 0.055) /
    // 1.055)^2.4 ≈ 0.216.
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  // The weights are those of the green-heavy Rec. 709 primaries, so the result runs from 0 for
  // black to 1 for white.
  return 0.2126 * channel(color.red) + 0.7152 * channel(color.green) + 0.0722 * channel(color.blue);
}

std::string css_color(const Rgba& color) {
  char text[40];
  // The largest output, "rgb(255,255,255)", is 16 characters, well inside the 40-byte buffer.
  std::snprintf(text, sizeof text, "rgb(%d,%d,%d)", color.red, color.green, color.blue);
  return text;
}

std::string escaped(const char* text) {
  // A null text becomes empty. Escaping &, <, >, quotes and apostrophes keeps an error message or
  // address from being read as markup.
  g_autofree gchar* markup = g_markup_escape_text(text ? text : "", -1);
  return markup;
}

// The page shown in place of one that could not be loaded: the window's
// background, text that stands out from it, what failed and where.
std::string failure_page(const Rgba& background, const char* address, const GError* failure) {
  // The threshold splits light from dark. Mid grey 128 has luminance ≈ 0.216, so it counts as
  // light and gets dark text; black, at 0, gets light text.
  const bool dark = luminance(background) < 0.18;
  const std::string text = dark ? "#e8e8e8" : "#1a1a1a";
  const std::string muted = dark ? "#b4b4b4" : "#4a4a4a";
  // The color-scheme meta matches the background, so the engine's own controls and scrollbars take
  // the same light or dark look.
  return "<!doctype html><html><head><meta charset=\"utf-8\"><meta name=\"color-scheme\" content=\"" +
         std::string(dark ? "dark" : "light") + "\"><title>Zelkor</title><style>html,body{margin:0;height:100%;background:" +
         css_color(background) + ";color:" + text +
         ";font:16px/1.5 sans-serif}main{display:flex;flex-direction:column;justify-content:center;height:100%;"
         "padding:0 48px;box-sizing:border-box}h1{font-size:22px;margin:0 0 12px}p{margin:0 0 8px}"
         ".where{color:" + muted + ";word-break:break-all}</style></head><body><main>"
         "<h1>Не удалось открыть страницу</h1><p>" + escaped(failure ? failure->message : "") +
         "</p><p class=\"where\">" + escaped(address) + "</p></main></body></html>";
}

struct FailurePageColours {
  Rgba background;
};

gboolean show_failure_page(WebKitWebView* view, WebKitLoadEvent, gchar* address, GError* failure, gpointer data) {
  // A load that was stopped or replaced is no failure to show.
  if (g_error_matches(failure, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(failure, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
      g_error_matches(failure, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD))
    return FALSE;
  const auto* colours = static_cast<const FailurePageColours*>(data);
  const std::string page = failure_page(colours->background, address, failure);
  // The failed address is passed as the content URI, so the substitute page stands in for that
  // address in the view.
  webkit_web_view_load_alternate_html(view, page.c_str(), address, nullptr);
  test_trace(std::string("failure page for ") + (address ? address : "") + ": " + (failure ? failure->message : ""));
  // TRUE stops other handlers, including WebKit's own error page.
  return TRUE;
}

}  // namespace

void apply_view_behaviour(WebKitWebView* view, const std::optional<Rgba>& background) {
  WebKitSettings* settings = webkit_web_view_get_settings(view);
#ifdef NDEBUG
  // Release builds turn developer extras off; without them the inspector cannot open.
  webkit_settings_set_enable_developer_extras(settings, FALSE);
#else
  webkit_settings_set_enable_developer_extras(settings, TRUE);
#endif
  // Swipe gestures for back and forward are turned off.
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_enable_javascript(settings, TRUE);

  g_signal_connect(view, "context-menu", G_CALLBACK(trim_context_menu), nullptr);
  g_signal_connect(view, "decide-policy", G_CALLBACK(refuse_file_navigation), nullptr);
  // A window without a configured background gets a failure page on opaque white.
  auto* colours = new FailurePageColours{background.value_or(Rgba{255, 255, 255, 255})};
  g_signal_connect_data(view, "load-failed", G_CALLBACK(show_failure_page), colours,
                        [](gpointer data, GClosure*) { delete static_cast<FailurePageColours*>(data); },
                        GConnectFlags(0));
}

}  // namespace platform::gtk
