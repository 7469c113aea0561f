/*
 * Builds the two texts that are put together around the page: the script for the isolated world
 * and the document with its policy inside. The script is a fixed JavaScript body with two JSON
 * values spliced in, the version and the start-up calls. When it runs, it posts those calls at
 * once and keeps their promises in a map, where a later page call with the same name and arguments
 * finds its answer already under way.
 */
#include "shell/gtk/page_script_gtk.hpp"

#include <nlohmann/json.hpp>

namespace app::gtk {

std::string bridge_script(std::string_view version, const std::vector<EarlyCalls::Call>& startup_calls) {
    // Dumped as JSON, the version becomes a quoted and escaped JavaScript string literal, so a
    // quote or backslash in it cannot end the literal early.
    const std::string quoted = nlohmann::json(std::string(version)).dump();
    auto early = nlohmann::json::array();
    for (const auto& call : startup_calls) {
        // The arguments are dumped to text first and then quoted as a string, because the handler
        // gets `args` as JSON text from the page's own calls too: {"a":1} travels as "{\"a\":1}".
        early.push_back({{"name", call.name}, {"args", call.args.dump()}});
    }
    // `canonical` evens out spacing, so {"a": 1} and {"a":1} share a key, but key order still
    // counts. A call that misses the map is just posted anew. Taking an entry deletes it, so a
    // repeated call gets a fresh answer.
    return R"JS((() => {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.harbix;
  if (!handler || window.top !== window || !location.href.startsWith('harbix://app/')) return;
  const version = )JS" + quoted + R"JS(;
  // The page's start-up calls, asked here before the page's own files have
  // loaded: their answers are on the way by the time the page asks.
  const canonical = (args) => { try { return JSON.stringify(JSON.parse(args)); } catch { return args; } };
  const early = new Map();
  for (const call of )JS" + early.dump() + R"JS() {
    const answer = handler.postMessage(call);
    answer.catch(() => {});
    early.set(call.name + ' ' + canonical(call.args), answer);
  }
  setTimeout(() => early.clear(), 10000);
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
      const key = m.name + ' ' + canonical(m.args);
      const asked = early.get(key);
      early.delete(key);
      (asked || handler.postMessage({ name: m.name, args: m.args })).then(
        (text) => { const answer = JSON.parse(text); reply(m.id, answer.ok, answer.ok ? JSON.stringify(answer.value) : answer.error); },
        (error) => reply(m.id, false, String((error && error.message) || error)));
    }
  });
})();)JS";
}

std::optional<std::string> page_with_policy(std::string_view html) {
    constexpr std::string_view head = "<head>";
    const auto at = html.find(head);
    if (at == std::string_view::npos) return std::nullopt;
    std::string page(html);
    // Goes in right behind the tag, since a policy in a <meta> element does not cover what
    // precedes it: with "<head>" at 21, the insertion is at 27. The policy holds single quotes
    // only, so the double-quoted attribute stays whole.
    page.insert(at + head.size(),
                std::string(R"(<meta http-equiv="Content-Security-Policy" content=")") + std::string(page_policy) + "\">");
    return page;
}

bool navigation_allowed(std::string_view uri) {
    // about:blank is where an automation session starts; it carries no handler.
    return uri.starts_with(std::string(app_origin) + "/") || uri == "about:blank";
}

bool opens_in_browser(std::string_view uri) {
    return uri.starts_with("https://") || uri.starts_with("http://");
}

}  // namespace app::gtk
