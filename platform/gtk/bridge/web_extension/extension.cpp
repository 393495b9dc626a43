// The entry point WebKit calls when it loads this module into a web process.
#include <webkit2/webkit-web-extension.h>

#include <cstdio>

#include "platform/gtk/bridge/web_extension/page_bridge.h"
#include "platform/gtk/bridge/web_extension/protocol.h"

using platform::ipc::wire::PageBridge;

namespace {

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) { PageBridge::attach(page); }

void on_window_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (auto bridge = PageBridge::of(page)) bridge->window_cleared(world, frame);
}

}  // namespace

// The protocol this library speaks, read by the program when it starts.
extern "C" G_MODULE_EXPORT const char* zelkor_bridge_protocol() { return platform::ipc::wire::kProtocolVersion; }

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                                const GVariant* data) {
  // The view side names the protocol it speaks; a module left over from
  // another build stays out of the pages instead of talking past it.
  auto* version = const_cast<GVariant*>(data);
  if (!version || !g_variant_is_of_type(version, G_VARIANT_TYPE_STRING) ||
      g_strcmp0(g_variant_get_string(version, nullptr), platform::ipc::wire::kProtocolVersion) != 0) {
    std::fprintf(stderr, "zelkor bridge: the program speaks another bridge protocol; no bridge in this process\n");
    return;
  }
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_cleared),
                   nullptr);
}
