#include "shell/gtk/page_script_gtk.hpp"

#include <nlohmann/json.hpp>

namespace app::gtk {

std::string bridge_script(std::string_view version) {
    const std::string quoted = nlohmann::json(std::string(version)).dump();
    return R"JS((() => {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.harbix;
  if (!handler || window.top !== window || !location.href.startsWith('harbix://app/')) return;
  const version = )JS" + quoted + R"JS(;
  // Calls come as "harbix-call" events whose detail is a JSON text; the
  // answer goes back as a "harbix-reply" event. Both are dispatched at once,
  // so a call leaves during the script that makes it, not a task later.
  const reply = (id, ok, value) =>
    window.dispatchEvent(new CustomEvent('harbix-reply', { detail: JSON.stringify({ id, ok, value }) }));
  window.addEventListener('harbix-call', (event) => {
    if (typeof event.detail !== 'string') return;
    let m;
    try { m = JSON.parse(event.detail); } catch { return; }
    if (!m || typeof m !== 'object' || typeof m.id !== 'number') return;
    if (m.kind === 'version') {
      reply(m.id, true, JSON.stringify(version));
    } else if (m.kind === 'call' && typeof m.name === 'string' && typeof m.args === 'string') {
      handler.postMessage({ name: m.name, args: m.args }).then(
        (text) => { const answer = JSON.parse(text); reply(m.id, answer.ok, answer.ok ? JSON.stringify(answer.value) : answer.error); },
        (error) => reply(m.id, false, String((error && error.message) || error)));
    }
  });
})();)JS";
}

bool navigation_allowed(std::string_view uri) {
    // about:blank is where an automation session starts; it carries no handler.
    return uri.starts_with(std::string(app_origin) + "/") || uri == "about:blank";
}

bool opens_in_browser(std::string_view uri) {
    return uri.starts_with("https://") || uri.starts_with("http://");
}

}  // namespace app::gtk
