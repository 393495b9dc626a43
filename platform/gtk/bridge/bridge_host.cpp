/*
 * Connects WebKit views to the page bridge. attach_context points a web context at the extension's
 * folder, and first warns when that library speaks another protocol. attach_view keeps one
 * ViewLink per view in a map that is shared weakly with a GObject weak-ref watch on the view.
 * HostCore carries the app, router, admit check and main thread id to every link. Events from any
 * thread reach their view's link on the main thread through a lookup by view pointer.
 */
#include "platform/gtk/bridge/bridge_host.h"

#include <gmodule.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "platform/gtk/bridge/bridge_view.h"
#include "platform/gtk/bridge/web_extension/protocol.h"

#ifndef ZELKOR_BRIDGE_INSTALL_DIR
#error "ZELKOR_BRIDGE_INSTALL_DIR names the folder the extension is installed in"
#endif

namespace platform::ipc {

namespace bridge {

// The attached views. Views point back at it weakly, so one finalized after
// the host has gone finds nothing rather than freed memory.
struct Links {
  // Keyed by the view pointer; a view attached again gets its new link in place of the old one.
  std::map<WebKitWebView*, std::shared_ptr<ViewLink>> views;
};

}  // namespace bridge

namespace {

constexpr const char* kExtensionFile = "libzelkor-bridge.so";

struct ViewWatch {
  std::weak_ptr<bridge::Links> links;
};

// GObject's weak-ref callback. The finalized object serves only as a map key and is never
// dereferenced. The watch is freed whether or not the host is still alive.
void forget_view(gpointer data, GObject* finalized) {
  auto* watch = static_cast<ViewWatch*>(data);
  if (auto links = watch->links.lock()) {
    auto found = links->views.find(reinterpret_cast<WebKitWebView*>(finalized));
    if (found != links->views.end()) {
      found->second->forget_view();
      links->views.erase(found);
    }
  }
  delete watch;
}

// The two ends check each other: the extension refuses a program that speaks
// another protocol (extension.cpp), and the program reads the library's own
// here, so a program and library from different releases say so.
void check_extension_protocol(const std::string& folder) {
  g_autofree gchar* file = g_build_filename(folder.c_str(), kExtensionFile, nullptr);
  if (!g_file_test(file, G_FILE_TEST_IS_REGULAR)) return;
  GModule* module = g_module_open(file, static_cast<GModuleFlags>(G_MODULE_BIND_LAZY | G_MODULE_BIND_LOCAL));
  if (!module) {
    std::fprintf(stderr, "zelkor bridge: cannot read the bridge library %s: %s\n", file, g_module_error());
    return;
  }
  gpointer symbol = nullptr;
  const char* theirs = g_module_symbol(module, "zelkor_bridge_protocol", &symbol) && symbol
                           ? reinterpret_cast<const char* (*)()>(symbol)()
                           : nullptr;
  // A library without the symbol counts as a mismatch. Either way this only warns, and
  // attach_context still hands the folder to WebKit.
  if (!theirs || std::strcmp(theirs, wire::kProtocolVersion) != 0) {
    std::fprintf(stderr, "zelkor bridge: the bridge library %s speaks %s, the program %s; pages get no bridge\n", file,
                 theirs ? theirs : "another protocol", wire::kProtocolVersion);
  }
  g_module_close(module);
}

}  // namespace

BridgeHost::BridgeHost(App& app, Router router, Admit admit)
    : core_(std::make_shared<bridge::HostCore>()), links_(std::make_shared<bridge::Links>()) {
  core_->app = &app;
  core_->router = std::move(router);
  core_->admit = std::move(admit);
  // on_main_thread compares against this id, so jobs run inline only when the host was built on
  // the main thread.
  core_->main_thread = std::this_thread::get_id();
}

BridgeHost::~BridgeHost() = default;

std::string BridgeHost::extension_directory() {
  // Tries the executable's own folder, then ../lib/zelkor-desktop beside it
  // (/usr/bin/zelkor-desktop gives /usr/bin/../lib/zelkor-desktop). If the link can't be read or
  // neither folder holds the library, the compiled-in folder is used.
  g_autofree gchar* executable = g_file_read_link("/proc/self/exe", nullptr);
  if (executable) {
    g_autofree gchar* folder = g_path_get_dirname(executable);
    g_autofree gchar* candidate = g_build_filename(folder, kExtensionFile, nullptr);
    if (g_file_test(candidate, G_FILE_TEST_IS_REGULAR)) return folder;
    // Installed: <prefix>/bin/zelkor-desktop beside <prefix>/lib/zelkor-desktop.
    g_autofree gchar* installed = g_build_filename(folder, "..", "lib", "zelkor-desktop", nullptr);
    g_autofree gchar* installed_file = g_build_filename(installed, kExtensionFile, nullptr);
    if (g_file_test(installed_file, G_FILE_TEST_IS_REGULAR)) return installed;
  }
  return ZELKOR_BRIDGE_INSTALL_DIR;
}

void BridgeHost::attach_context(WebKitWebContext* context) {
  std::string folder = extension_directory();
  check_extension_protocol(folder);
  webkit_web_context_set_web_extensions_directory(context, folder.c_str());
  webkit_web_context_set_web_extensions_initialization_user_data(context,
                                                                 g_variant_new_string(wire::kProtocolVersion));
}

void BridgeHost::attach_view(WebKitWebView* view, std::string window_label, std::string webview_label) {
  auto link = std::make_shared<bridge::ViewLink>(core_, view, std::move(window_label), std::move(webview_label));
  // Re-attaching a view replaces its link, and the old link's destruction disconnects its signal
  // handler.
  auto [place, added] = links_->views.insert_or_assign(view, link);
  (void)place;
  // Only a new entry gets a watch, so each view holds one weak ref and forget_view runs once for
  // it.
  if (added) g_object_weak_ref(G_OBJECT(view), forget_view, new ViewWatch{links_});
  link->connect();
}

void BridgeHost::deliver_event(WebKitWebView* view, std::uint64_t handler_id, const std::string& event,
                               const std::string& payload_json) {
  // May run on another thread, so the links are captured weakly and the strings by copy. On the
  // main thread the job checks again that both the host and the view's link still exist.
  std::weak_ptr<bridge::Links> weak = links_;
  bridge::on_main_thread(*core_, [weak, view, handler_id, event, payload_json] {
    auto links = weak.lock();
    if (!links) return;
    auto found = links->views.find(view);
    if (found != links->views.end()) found->second->send_event(handler_id, event, payload_json);
  });
}

}  // namespace platform::ipc
