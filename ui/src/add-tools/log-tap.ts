// An "install-log" subscription made before the page knows what to do with
// its events: it keeps them until a handler is attached. Following a run
// that is already under way needs it: the page subscribes first, then asks
// the core for the run so far, so no event falls between the two.
import type { Core } from './types';

export class LogTap {
  private held: unknown[] = [];
  private handler: ((payload: unknown) => void) | null = null;
  private end: () => void = () => undefined;
  private closed = false;

  private constructor() {}

  /** Subscribes and waits until the subscription is in place; should that fail, nothing is ever seen. */
  static async open(core: Pick<Core, 'listen'>): Promise<LogTap> {
    const tap = new LogTap();
    try {
      tap.end = await core.listen('install-log', (payload) => tap.receive(payload));
    } catch {
      // The tools are still installed, unseen.
    }
    return tap;
  }

  /** What arrived before a handler was attached. */
  get waiting(): readonly unknown[] {
    return this.held;
  }

  /** Hands the handler what arrived so far, less the first `skip`, then each later payload as it comes. */
  attach(handler: (payload: unknown) => void, skip = 0): void {
    const held = this.held.slice(skip);
    this.held = [];
    this.handler = handler;
    for (const payload of held) handler(payload);
  }

  /** Ends the subscription; later payloads are dropped. */
  close(): void {
    if (this.closed) return;
    this.closed = true;
    this.handler = null;
    this.held = [];
    this.end();
  }

  private receive(payload: unknown): void {
    if (this.closed) return;
    if (this.handler) this.handler(payload);
    else this.held.push(payload);
  }
}

/**
 * How many of the tap's first payloads the run's recorded events already
 * hold: the longest end of `recorded` that `arrived` begins with. The two
 * overlap by the events sent between the subscription and the answer.
 */
export function overlap(recorded: readonly unknown[], arrived: readonly unknown[]): number {
  const tail = recorded.slice(-arrived.length).map((event) => JSON.stringify(event));
  const head = arrived.map((event) => JSON.stringify(event));
  for (let length = Math.min(tail.length, head.length); length > 0; length--) {
    const from = tail.length - length;
    if (head.slice(0, length).every((event, index) => event === tail[from + index])) return length;
  }
  return 0;
}
