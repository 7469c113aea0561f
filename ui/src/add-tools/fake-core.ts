// A stand-in for the core in tests: answers calls from a script, records
// calls and subscriptions in order, and emits "install-log" events.
import type { Core } from './types';

type Answer = (args: Record<string, unknown>, core: FakeCore) => unknown;

export class FakeCore implements Core {
  /** What happened, in order: "listen", "unlisten" and "name args" for each call. */
  readonly trail: string[] = [];
  private readonly handlers = new Set<(payload: unknown) => void>();

  /** `answers[name]` answers a call; it may emit events, return a value or a promise, or throw a text. */
  constructor(private readonly answers: Record<string, Answer>) {}

  invoke<T>(name: string, args: object = {}): Promise<T> {
    this.trail.push(`${name} ${JSON.stringify(args)}`);
    const answer = this.answers[name];
    if (!answer) return Promise.reject(`no answer for ${name}`);
    try {
      return Promise.resolve(answer(args as Record<string, unknown>, this) as T);
    } catch (error) {
      return Promise.reject(error);
    }
  }

  listen(channel: string, handler: (payload: unknown) => void): () => void {
    this.trail.push(`listen ${channel}`);
    this.handlers.add(handler);
    return () => {
      this.trail.push(`unlisten ${channel}`);
      this.handlers.delete(handler);
    };
  }

  emit(payload: unknown): void {
    for (const handler of [...this.handlers]) handler(payload);
  }
}

/** A frame scheduler driven by hand: `frame()` runs what was scheduled. */
export function manualFrames() {
  let queue: Array<() => void> = [];
  return {
    schedule: (callback: () => void) => void queue.push(callback),
    get pending() {
      return queue.length;
    },
    frame() {
      const run = queue;
      queue = [];
      for (const callback of run) callback();
    },
  };
}
