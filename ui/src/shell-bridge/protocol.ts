// What the page (bridge.ts) and the bridge script in the shell's isolated
// world say to each other. A call is a "harbix-call" event on the top window
// whose detail is a `CallRequest` as JSON text; its answer comes back as a
// "harbix-reply" event whose detail is a `CallReply` as JSON text. DOM events
// cross script worlds and are dispatched at once: a call leaves while the
// script that makes it runs, not a task later.

/** Where the embedded interface is served from; the bridge serves no other page. */
export const appOrigin = 'harbix://app';

export const callEvent = 'harbix-call';
export const replyEvent = 'harbix-reply';

/** One call of a command (its arguments as JSON text), or the version query. */
export interface CallRequest {
  kind: 'call' | 'version';
  id: number;
  name: string;
  args: string;
}

/** The answer to the request `id`: the result as JSON text, or the error text. */
export interface CallReply {
  id: number;
  ok: boolean;
  value: string;
}
