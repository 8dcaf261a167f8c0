/*
 * Answers requests for the app-local scheme from memory. The engine calls on_app_scheme_request
 * with the AppScheme registered for it; serve parses the address, looks the path up through
 * serve_app_local and wraps the body in a stream for the engine. An unusable address, an unknown
 * path or an exception ends in the same not-found error.
 */
#include "shell/gtk/app_scheme.hpp"

#include <string>

#include "shell/app_local.hpp"
#include "shell/fatal.hpp"
#include "shell/gtk/gobject_ref.hpp"
#include "url/url.hpp"

namespace tarvo::shell::gtk {

namespace {

void finish_not_found(WebKitURISchemeRequest* request) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// Holds references only, so the heap copy that the web context owns and deletes does not keep
// context or app alive.
struct AppScheme {
  const Context& context;
  App& app;
};

void serve(WebKitURISchemeRequest* request, const Context* context) {
  const auto url = url::parse(webkit_uri_scheme_request_get_uri(request));
  // Only tarvo://localhost is the app-local origin; other hosts get nothing.
  if (!url || url->host() != kAppLocalHost) return finish_not_found(request);
  auto response = serve_app_local(*context, url->pathname());
  if (!response) return finish_not_found(request);

  // GBytes points into this string without copying it, so the string must live on the heap until
  // the last reader is done; the free function then deletes it.
  auto* body = new std::string(std::move(response->body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer owned) { delete static_cast<std::string*>(owned); },
      body);
  auto stream = GRef<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
  const auto length = static_cast<gint64>(g_bytes_get_size(bytes));
  g_bytes_unref(bytes);
  auto scheme_response =
      GRef<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), length));
  webkit_uri_scheme_response_set_status(scheme_response.get(), 200, "OK");
  webkit_uri_scheme_response_set_content_type(scheme_response.get(),
                                              response->content_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, scheme_response.get());
}

void on_app_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto* scheme = static_cast<const AppScheme*>(data);
  // Every request is answered, even when serving it threw.
  const bool answered = guard_hook(scheme->app, "app-local page", false, [&] {
    serve(request, &scheme->context);
    return true;
  });
  // What can throw in serve comes before its finishing calls, so this is never a second answer to
  // one request.
  if (!answered) finish_not_found(request);
}

}  // namespace

void register_app_scheme(WebKitWebContext* web_context, const Context& context, App& app) {
  const std::string scheme(kAppLocalScheme);
  webkit_web_context_register_uri_scheme(
      web_context, scheme.c_str(), on_app_scheme_request, new AppScheme{context, app},
      [](gpointer data) { delete static_cast<AppScheme*>(data); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
}

}  // namespace tarvo::shell::gtk
