#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/embedded_files.hpp"

namespace app {

/// The scheme and origin the embedded interface is served from, in every shell.
inline constexpr std::string_view app_scheme = "harbix";
inline constexpr std::string_view app_host = "app";
inline constexpr std::string_view app_origin = "harbix://app";

/// The content-security policy of the page: our own files only, no frames,
/// no inline or remote scripts. It travels in the page itself, as a <meta>
/// element, where frame-ancestors has no place.
inline constexpr std::string_view page_policy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'none'; "
    "font-src 'self'; object-src 'none'; frame-src 'none'; child-src 'none'; worker-src 'none'; "
    "base-uri 'none'; form-action 'none'";

/// The policy sent, as the Content-Security-Policy header, with every served file.
inline const std::string content_security_policy = std::string(page_policy) + "; frame-ancestors 'none'";

/// The page document with `page_policy` as the first element of its head;
/// nothing when it has no "<head>".
[[nodiscard]] std::optional<std::string> page_with_policy(std::string_view html);

/// The address of the embedded file at `path` ("/index.html" and so on).
[[nodiscard]] std::string app_url(std::string_view path);

/// Whether an origin, as a web view reports it (scheme, host, port; 0 for
/// none), is the app origin, the only one whose top frame reaches the core.
[[nodiscard]] bool is_app_origin(std::string_view scheme, std::string_view host, int port);

/// The embedded file a request of the web view for `url` gets: only on the
/// app origin, only a file for the page (not the shell's own), "/" meaning
/// "/index.html"; query and fragment are ignored. A page document carries
/// `page_policy` inside it as well. Nothing for any other address: the shell
/// answers "not found".
[[nodiscard]] std::optional<ServedFile> serve_app_request(std::string_view url);

}  // namespace app
