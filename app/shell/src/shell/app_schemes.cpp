#include "shell/app_schemes.h"

#include <libsoup/soup.h>

#include <filesystem>
#include <string>

#include "agent/agent_state.h"
#include "shell-core/asset_scope.h"
#include "shell/page_set.h"
#include "regular_file.h"

namespace qvl::shell {
namespace {

// No inline script and no remote origin: a note's HTML that slips into the page cannot
// run code or send the notes anywhere.
constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' asset: data: blob:; media-src 'self' asset: blob:; font-src 'self' data:; "
    "connect-src 'self' asset:; object-src 'none'; base-uri 'none'; frame-ancestors 'none'; form-action 'none'";

// A local file is data for the page, never a document of its own: an SVG or HTML file of
// a note, opened by itself, could otherwise run script with asset:// access to the home.
constexpr const char* kAssetSecurityPolicy =
    "sandbox; default-src 'none'; img-src 'self' data:; style-src 'unsafe-inline'; frame-ancestors 'none'";

std::string_view page_type(std::string_view path) {
  auto ends = [&](std::string_view suffix) { return path.ends_with(suffix); };
  if (ends(".html")) return "text/html";
  if (ends(".js")) return "text/javascript";
  if (ends(".css")) return "text/css";
  if (ends(".png")) return "image/png";
  if (ends(".svg")) return "image/svg+xml";
  if (ends(".woff2")) return "font/woff2";
  return "application/octet-stream";
}

void finish(WebKitURISchemeRequest* request, GBytes* body, std::string_view type, const char* security_policy) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_content_type(response, std::string(type).c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Headers given to the response replace the type set above; without it "nosniff" makes
  // the web view drop the style sheet.
  soup_message_headers_append(headers, "Content-Type", std::string(type).c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", security_policy);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", kPageOrigin);
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void refuse(WebKitURISchemeRequest* request, const std::string& why) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, why.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void serve_page(WebKitURISchemeRequest* request, gpointer) {
  std::string uri = webkit_uri_scheme_request_get_uri(request);
  // quorvel://app/<path>: another host is no page of ours.
  if (!uri.starts_with(std::string(kPageOrigin) + "/")) return refuse(request, "unknown page origin");
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  auto file = page_file(path);
  if (!file) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no page file %s", path.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GBytes* body = g_bytes_new_static(file->data(), file->size());
  finish(request, body, page_type(path), kContentSecurityPolicy);
  g_bytes_unref(body);
}

// One asset file read, and what it gave.
struct AssetRead {
  std::filesystem::path file;
  std::string bytes;
  std::string failure;
};

void read_asset_on_worker(WebKitURISchemeRequest* request, const std::filesystem::path& file);

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  auto& app = *static_cast<ShellApp*>(data);
  std::string uri = webkit_uri_scheme_request_get_uri(request);
  if (!uri.starts_with("asset://localhost/")) return refuse(request, "asset host must be localhost");
  // The path as the page wrote it, still percent-encoded, without query or fragment.
  std::string path = uri.substr(std::string_view("asset://localhost").size());
  path = path.substr(0, path.find_first_of("?#"));
  // The open vault is the bound one, asked afresh so a vault opened since is served at
  // once. Asking waits only while another vault is being bound, which is rare and short.
  std::filesystem::path vault;
  if (app.handle->agent) {
    if (auto bound = app.handle->agent->bound_vault()) vault = bound->path();
  }
  auto file = resolve_asset_path(path, app.asset_scope, vault);
  if (!file) return refuse(request, sys::describe(file.error()));
  read_asset_on_worker(request, *file);
}

// An asset (a large image, a PDF) is read on a worker of GLib's pool, never on the main
// thread; the request is finished back on the main thread, where the task was made.
void read_asset_on_worker(WebKitURISchemeRequest* request, const std::filesystem::path& file) {
  GTask* task = g_task_new(
      nullptr, nullptr,
      +[](GObject*, GAsyncResult* result, gpointer data) {
        auto* answered = static_cast<WebKitURISchemeRequest*>(data);
        auto* read = static_cast<AssetRead*>(g_task_propagate_pointer(G_TASK(result), nullptr));
        if (read->failure.empty()) {
          // The body keeps the bytes read, uncopied, for as long as WebKit needs them.
          GBytes* body = g_bytes_new_with_free_func(read->bytes.data(), read->bytes.size(),
                                                    +[](gpointer done) { delete static_cast<AssetRead*>(done); }, read);
          finish(answered, body, mime_type_for(read->file), kAssetSecurityPolicy);
          g_bytes_unref(body);
        } else {
          refuse(answered, read->failure);
          delete read;
        }
        g_object_unref(answered);
      },
      g_object_ref(request));
  g_task_set_task_data(task, new AssetRead{file, {}, {}}, +[](gpointer data) { delete static_cast<AssetRead*>(data); });
  g_task_run_in_thread(task, +[](GTask* running, gpointer, gpointer data, GCancellable*) {
    const auto& asked = *static_cast<AssetRead*>(data);
    auto* read = new AssetRead{asked.file, {}, {}};
    auto got = sys::read_regular_file(read->file, read->bytes);
    if (!got || !*got) read->failure = got ? "not a regular file" : sys::describe(got.error());
    g_task_return_pointer(running, read, +[](gpointer done) { delete static_cast<AssetRead*>(done); });
  });
  g_object_unref(task);
}

}  // namespace

void register_app_schemes(ShellApp& app) {
  webkit_web_context_register_uri_scheme(app.context, "quorvel", serve_page, &app, nullptr);
  webkit_web_context_register_uri_scheme(app.context, "asset", serve_asset, &app, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(app.context);
  for (const char* scheme : {"quorvel", "asset"}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
}

}  // namespace qvl::shell
