#pragma once

#include <optional>
#include <string>
#include <string_view>

// Declared as WebKit does, so the rules below can be tested without its headers.
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace app::gtk {

/// The scheme and origin the embedded interface is served from.
inline constexpr std::string_view app_scheme = "harbix";
inline constexpr std::string_view app_origin = "harbix://app";

/// The content-security policy of the page: our own files only, no frames,
/// no inline or remote scripts. It travels in the page itself, as a <meta>
/// element, where frame-ancestors has no place.
inline constexpr std::string_view page_policy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'none'; "
    "font-src 'self'; object-src 'none'; frame-src 'none'; child-src 'none'; worker-src 'none'; "
    "base-uri 'none'; form-action 'none'";

/// The policy sent with every served file.
inline const std::string content_security_policy = std::string(page_policy) + "; frame-ancestors 'none'";

/// The page document with `page_policy` as the first element of its head,
/// for loading it straight from memory; nothing when it has no "<head>".
[[nodiscard]] std::optional<std::string> page_with_policy(std::string_view html);

/// Serves the embedded page files on `app_scheme` in `context`, each with the
/// policy; any other path, and the shell's own files, are not found. The
/// scheme counts as secure and may be fetched with CORS.
void register_app_scheme(WebKitWebContext* context);

/// Starts loading the embedded page at `path` into `view`. The first page
/// goes in straight from memory, its policy inside it: a request through
/// the scheme would wait on this thread, which is busy until the window is
/// up. A reload asks the scheme as usual.
void load_page(WebKitWebView* view, std::string_view path);

}  // namespace app::gtk
