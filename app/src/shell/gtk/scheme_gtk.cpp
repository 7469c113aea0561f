/*
 * Brings the embedded files to the web view by two routes. Requests on the scheme end in
 * `serve_request`, which answers from memory with the policy as a response header. `load_page`
 * skips the scheme for the document itself and hands WebKit the bytes, with the policy written
 * into the HTML as there are no headers to carry it. The scheme has to be registered in the view's
 * context before a page asks for its files.
 */
#include "shell/gtk/scheme_gtk.hpp"

#include <webkit2/webkit2.h>

#include "shell/embedded_files.hpp"
#include "shell/gtk/gobject_gtk.hpp"

namespace app::gtk {
namespace {

using HeadersPtr = RefPtr<SoupMessageHeaders, soup_message_headers_ref, soup_message_headers_unref>;

// Each request must be finished exactly once, with an error or a response, or the load would hang.
void serve_request(WebKitURISchemeRequest* request, gpointer) {
    std::string path = webkit_uri_scheme_request_get_path(request);
    const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    if (path.empty() || path == "/") path = "/index.html";
    const bool ours = uri.starts_with(std::string(app_origin) + "/") && served_to_page(path);
    const auto file = ours ? serve_embedded(path) : std::nullopt;
    if (!file) {
        const GErrorPtr error(g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", path.c_str()));
        webkit_uri_scheme_request_finish_error(request, error.get());
        return;
    }
    // g_bytes_new copies the content, and the stream holds its own reference to the bytes, so
    // WebKit can go on reading after this function has returned and `file` is gone.
    const GBytesPtr bytes(g_bytes_new(file->content.data(), file->content.size()));
    const GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
    const GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(file->content.size())));
    webkit_uri_scheme_response_set_content_type(response.get(), file->content_type.c_str());
    webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
    HeadersPtr headers(soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE));
    soup_message_headers_append(headers.get(), "Content-Security-Policy", content_security_policy.c_str());
    soup_message_headers_append(headers.get(), "Content-Type", file->content_type.c_str());
    // This call takes over the headers' reference, hence release(); the other holders drop their
    // own references at the end of the scope.
    webkit_uri_scheme_response_set_http_headers(response.get(), headers.release());
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

std::optional<std::string> page_with_policy(std::string_view html) {
    constexpr std::string_view head = "<head>";
    // An exact match: "<HEAD>" or a head with attributes is not found, and `load_page` then falls
    // back to the scheme.
    const auto at = html.find(head);
    if (at == std::string_view::npos) return std::nullopt;
    std::string page(html);
    page.insert(at + head.size(),
                std::string(R"(<meta http-equiv="Content-Security-Policy" content=")") + std::string(page_policy) + "\">");
    return page;
}

void register_app_scheme(WebKitWebContext* context) {
    const std::string scheme(app_scheme);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve_request, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

void load_page(WebKitWebView* view, std::string_view path) {
    const std::string page_uri = std::string(app_origin) + std::string(path);
    const auto page = serve_embedded(path);
    const auto html = page ? page_with_policy(page->content) : std::nullopt;
    if (html) {
        const GBytesPtr bytes(g_bytes_new(html->data(), html->size()));
        // With the page's address as base, relative links resolve to the scheme and the document
        // has the origin that the bridge script checks for.
        webkit_web_view_load_bytes(view, bytes.get(), "text/html", "UTF-8", page_uri.c_str());
    } else {
        webkit_web_view_load_uri(view, page_uri.c_str());
    }
}

}  // namespace app::gtk
