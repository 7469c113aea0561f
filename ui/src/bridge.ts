// The only module of the page that knows how it reaches the core.
//
// The core's message handler lives in an isolated script world of the top
// frame, where the shell injects the bridge script (shell-bridge/). This page
// reaches it with "harbix-call" events on the window and gets each answer
// back as a "harbix-reply" event (shell-bridge/protocol.ts). Events of the
// core arrive through window.__harbix.emit, which the shell calls.
import { callEvent, replyEvent, type CallReply, type CallRequest } from './shell-bridge/protocol';

type Handler = (payload: unknown) => void;

/** The User Timing mark set when the core answers its first call; bench/window reads it. */
export const firstAnswerMark = 'harbix:first-answer';

interface Pending {
  fromCore: boolean;
  resolve: (value: unknown) => void;
  reject: (error: string) => void;
}

const pending = new Map<number, Pending>();
const listeners = new Map<string, Set<Handler>>();
let nextId = 1;

function readReply(detail: unknown): CallReply | null {
  if (typeof detail !== 'string') return null;
  try {
    const reply = JSON.parse(detail) as CallReply;
    return typeof reply === 'object' && reply !== null && typeof reply.id === 'number' ? reply : null;
  } catch {
    return null;
  }
}

if (typeof window !== 'undefined') {
  window.addEventListener(replyEvent, (event: Event) => {
    const reply = readReply((event as CustomEvent).detail);
    if (!reply) return;
    const call = pending.get(reply.id);
    if (!call) return;
    pending.delete(reply.id);
    if (call.fromCore && performance.getEntriesByName(firstAnswerMark).length === 0) {
      performance.mark(firstAnswerMark);
    }
    if (reply.ok) call.resolve(JSON.parse(reply.value));
    else call.reject(reply.value);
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
    pending.set(id, { fromCore: kind === 'call', resolve, reject });
    const request: CallRequest = { kind, id, name, args: JSON.stringify(args) };
    window.dispatchEvent(new CustomEvent(callEvent, { detail: JSON.stringify(request) }));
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
