#include "shell/gtk/page_script_gtk.hpp"

#include <nlohmann/json.hpp>

namespace app::gtk {

std::string bridge_script(std::string_view version) {
    const std::string quoted = nlohmann::json(std::string(version)).dump();
    return R"JS((() => {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.harbix;
  if (!handler || window.top !== window || !location.href.startsWith('harbix://app/')) return;
  const version = )JS" + quoted + R"JS(;
  window.addEventListener('message', (event) => {
    const m = event.data;
    if (event.source !== window || !m || typeof m !== 'object' || typeof m.id !== 'number') return;
    const reply = (ok, value) => window.postMessage({ harbix: 'reply', id: m.id, ok, value }, '*');
    if (m.harbix === 'version') {
      reply(true, JSON.stringify(version));
    } else if (m.harbix === 'call' && typeof m.name === 'string' && typeof m.args === 'string') {
      handler.postMessage({ name: m.name, args: m.args }).then(
        (text) => { const answer = JSON.parse(text); reply(answer.ok, answer.ok ? JSON.stringify(answer.value) : answer.error); },
        (error) => reply(false, String((error && error.message) || error)));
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
