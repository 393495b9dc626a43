/*
 * Answers each request on the program's scheme with the embedded page when the address is the
 * local page, and with a not-found error for any other address or a missing page. The registration
 * hands the handler a pointer to the assets and no destroy function, so the handler reads them for
 * as long as the context can call it.
 */
#include "platform/gtk/local_scheme.h"

#include "platform/gtk/gobject_ref.h"

namespace platform::gtk {

namespace {

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto* assets = static_cast<const EmbeddedAssets*>(data);
  const char* address = webkit_uri_scheme_request_get_uri(request);
  std::optional<std::string> page;
  if (address && is_local_page(address)) page = assets->get(kLocalPagePath);
  if (!page) {
    GError* failure =
        g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no embedded page at %s", address ? address : "");
    webkit_uri_scheme_request_finish_error(request, failure);
    g_error_free(failure);
    return;
  }
  gsize size = page->size();
  // The bytes are copied so that the memory stream owns them and frees them with g_free, because
  // the optional string dies when serve returns.
  gpointer bytes = g_memdup2(page->data(), size);
  auto stream = GObjectRef<GInputStream>::adopt(
      g_memory_input_stream_new_from_data(bytes, static_cast<gssize>(size), g_free));
  webkit_uri_scheme_request_finish(request, stream.get(), static_cast<gint64>(size), "text/html");
}

}  // namespace

void register_local_scheme(WebKitWebContext* context, const EmbeddedAssets& assets) {
  std::string scheme(kLocalScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, const_cast<EmbeddedAssets*>(&assets),
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_local(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
}

}  // namespace platform::gtk
