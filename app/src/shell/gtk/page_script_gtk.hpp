#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/early_calls.hpp"

namespace app::gtk {

/// The scheme and origin the embedded interface is served from.
inline constexpr std::string_view app_scheme = "harbix";
inline constexpr std::string_view app_origin = "harbix://app";

/// The name of the isolated script world that alone holds the core's handler.
inline constexpr const char* bridge_world = "harbix-bridge";
/// The script message handler's name inside that world.
inline constexpr const char* bridge_handler = "harbix";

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

/// The script injected into the isolated world of the top frame: it relays
/// the page's "harbix-call" events to the handler, sends each answer back as
/// a "harbix-reply" event on the same window, and answers the version query
/// itself. Only scripts of the top frame's own origin can dispatch events on
/// its window; a frame of any other origin cannot reach it. At document
/// start it asks the page's `startup_calls` already, and each answer serves
/// the page's first matching call made within ten seconds.
[[nodiscard]] std::string bridge_script(std::string_view version, const std::vector<EarlyCalls::Call>& startup_calls);

/// Whether the web view may show `uri` in any frame.
[[nodiscard]] bool navigation_allowed(std::string_view uri);

/// Whether a new-window request for `uri` goes to the system browser.
[[nodiscard]] bool opens_in_browser(std::string_view uri);

}  // namespace app::gtk
