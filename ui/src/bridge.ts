// The only module that knows how the page reaches the core.
//
// The window's script message handler lives in an isolated script world that
// the shell injects into the top frame only; this page talks to it with
// window.postMessage and gets each answer back the same way. Events arrive
// through window.__harbix.emit, which the shell calls.

type Handler = (payload: unknown) => void;

interface Reply {
  harbix: 'reply';
  id: number;
  ok: boolean;
  value: string;
}

const pending = new Map<number, { resolve: (value: unknown) => void; reject: (error: string) => void }>();
const listeners = new Map<string, Set<Handler>>();
let nextId = 1;

function isReply(data: unknown): data is Reply {
  return typeof data === 'object' && data !== null && (data as Reply).harbix === 'reply';
}

if (typeof window !== 'undefined') {
  window.addEventListener('message', (event: MessageEvent) => {
    if (event.source !== window || !isReply(event.data)) return;
    const call = pending.get(event.data.id);
    if (!call) return;
    pending.delete(event.data.id);
    if (event.data.ok) call.resolve(JSON.parse(event.data.value));
    else call.reject(event.data.value);
  });
  (window as unknown as { __harbix: object }).__harbix = {
    emit(channel: string, payload: unknown) {
      for (const handler of listeners.get(channel) ?? []) handler(payload);
    },
  };
}

function send(kind: 'call' | 'version', name: string, args: object): Promise<unknown> {
  const id = nextId++;
  return new Promise((resolve, reject) => {
    pending.set(id, { resolve, reject });
    window.postMessage({ harbix: kind, id, name, args: JSON.stringify(args) }, window.location.origin);
  });
}

/** Calls one command; resolves with its JSON result, rejects with its error text. */
export function invoke<T>(name: string, args: object = {}): Promise<T> {
  return send('call', name, args) as Promise<T>;
}

/** The application's version, from the shell itself. */
export function appVersion(): Promise<string> {
  return send('version', '', {}) as Promise<string>;
}

/** Listens to an event channel; the returned function ends the subscription. */
export function listen(channel: string, handler: Handler): () => void {
  let set = listeners.get(channel);
  if (!set) listeners.set(channel, (set = new Set()));
  set.add(handler);
  return () => set.delete(handler);
}
