/*
 * Builds the program's WebKitWebContext around a website data manager. The manager keeps data
 * under the user data folder and cache under the user cache folder, both named after the package.
 * Cookies are kept in an SQLite file in the data folder, and third-party cookies are refused. A
 * download-started handler cancels each download as soon as WebKit starts it, after writing a
 * trace line with its address.
 */
#include "platform/gtk/web_context.h"

#include "platform/gtk/gobject_ref.h"
#include "platform/gtk/test_trace.h"

namespace platform::gtk {

namespace {

// A web view in an app window makes no downloads of its own, whether a
// page links a file with `download` or opens content it cannot show.
void refuse_download(WebKitWebContext*, WebKitDownload* download, gpointer) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  // A download with no request is traced with an empty address.
  const char* address = request ? webkit_uri_request_get_uri(request) : nullptr;
  test_trace(std::string("download refused ") + (address ? address : ""));
  webkit_download_cancel(download);
}

}  // namespace

WebKitWebContext* make_web_context(const std::string& package_name) {
  g_autofree gchar* data = g_build_filename(g_get_user_data_dir(), package_name.c_str(), nullptr);
  g_autofree gchar* cache = g_build_filename(g_get_user_cache_dir(), package_name.c_str(), nullptr);
  g_autofree gchar* cookies = g_build_filename(data, "cookies.sqlite", nullptr);
  // The data folder is created with mode 0700 so only the user can read it. It must exist before
  // the cookie file path inside it is used. The cache folder is not created here.
  g_mkdir_with_parents(data, 0700);

  // The adopted reference is the local one and is dropped on return; the context built from the
  // manager is what keeps it in use.
  auto manager = GObjectRef<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
      "base-data-directory", data, "base-cache-directory", cache, nullptr));
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager.get());
  WebKitCookieManager* cookie_manager = webkit_website_data_manager_get_cookie_manager(manager.get());
  webkit_cookie_manager_set_persistent_storage(cookie_manager, cookies, WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  webkit_cookie_manager_set_accept_policy(cookie_manager, WEBKIT_COOKIE_POLICY_ACCEPT_NO_THIRD_PARTY);

  g_signal_connect(context, "download-started", G_CALLBACK(refuse_download), nullptr);
  return context;
}

}  // namespace platform::gtk
