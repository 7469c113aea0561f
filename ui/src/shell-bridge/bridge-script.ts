// The script every shell injects into an isolated script world of the top
// frame, where alone the core's message handler exists. It relays the page's
// calls to the core and their answers back, and answers the version query
// itself. The page's own scripts cannot see the handler; a frame of another
// origin cannot dispatch events on the top window, so it cannot call either.
import { appOrigin, callEvent, replyEvent, type CallReply, type CallRequest } from './protocol';

/** One call as the shell receives it. */
export interface CoreMessage {
  name: string;
  args: string;
}

/**
 * How the script reaches the core: one message per call, resolved with the
 * shell's answer text ({"ok":true,"value":...} or {"ok":false,"error":"..."}),
 * rejected when the shell could not take the message. WebKit's script message
 * handler with reply (WebKitGTK, and WKWebView on macOS) is one as it is.
 */
export interface Transport {
  postMessage(message: CoreMessage): Promise<unknown>;
}

/** The window the script runs in, as far as it needs it. */
export interface BridgeScope extends Pick<EventTarget, 'addEventListener' | 'dispatchEvent'> {
  top: unknown;
  document: unknown;
  location: { href: string };
  webkit?: { messageHandlers?: { harbix?: Transport } };
}

function readRequest(detail: unknown): CallRequest | null {
  if (typeof detail !== 'string') return null;
  let request: Partial<CallRequest> | null;
  try {
    request = JSON.parse(detail) as Partial<CallRequest> | null;
  } catch {
    return null;
  }
  if (!request || typeof request !== 'object' || typeof request.id !== 'number') return null;
  if (request.kind === 'version') return request as CallRequest;
  if (request.kind === 'call' && typeof request.name === 'string' && typeof request.args === 'string') {
    return request as CallRequest;
  }
  return null;
}

/** The shell's answer text as the page's reply. */
function replyOf(id: number, answer: unknown): CallReply {
  try {
    const parsed = JSON.parse(String(answer)) as { ok?: unknown; value?: unknown; error?: unknown };
    if (parsed.ok === true) return { id, ok: true, value: JSON.stringify(parsed.value ?? null) };
    if (parsed.ok === false && typeof parsed.error === 'string') return { id, ok: false, value: parsed.error };
  } catch {
    // answered below
  }
  return { id, ok: false, value: 'the shell answered something that is not an answer' };
}

/**
 * Relays the calls made on `page` to `core`; `version` answers the version
 * query. Answers go only to the document that asked: `page` is the frame's
 * window, which shows the next document once the frame navigates or reloads,
 * and this script's callbacks may still run then.
 */
export function relayCalls(page: BridgeScope, core: Transport, version: string): void {
  const asking = page.document;
  const reply = (answer: CallReply) => {
    if (page.document !== asking) return;
    page.dispatchEvent(new CustomEvent(replyEvent, { detail: JSON.stringify(answer) }));
  };
  page.addEventListener(callEvent, (event) => {
    const request = readRequest((event as CustomEvent<unknown>).detail);
    if (!request) return;
    if (request.kind === 'version') {
      reply({ id: request.id, ok: true, value: JSON.stringify(version) });
      return;
    }
    core.postMessage({ name: request.name, args: request.args }).then(
      (answer) => reply(replyOf(request.id, answer)),
      (error: unknown) => reply({ id: request.id, ok: false, value: String((error as Error)?.message ?? error) }),
    );
  });
}

/**
 * Starts relaying when `scope` is the top frame of our own page and the
 * shell's handler is there; does nothing anywhere else. True when it started.
 */
export function installBridge(scope: BridgeScope, version: string): boolean {
  const core = scope.webkit?.messageHandlers?.harbix;
  if (!core || scope.top !== scope || !scope.location.href.startsWith(appOrigin + '/')) return false;
  relayCalls(scope, core, version);
  return true;
}
