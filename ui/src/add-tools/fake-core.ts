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

/** The core's answer to a second run while one is under way. */
export const busyText = '已经有一个安装正在进行,请等它结束,或先点「停止安装」。';

const sameList = (a: readonly unknown[], b: readonly unknown[]) => a.length === b.length && a.every((item, index) => item === b[index]);

/**
 * The core's install run, played by hand: `run_install` starts a tool and
 * answers when the test calls `end`; one run at a time, `cancel_install`,
 * and `install_status` with every event sent, as the core keeps them.
 */
export class FakeInstaller {
  readonly core: FakeCore;
  tool: string | null = null;
  queue: string[] = [];
  outcomes: Array<{ id: string; ok: boolean; cause: string | null }> = [];
  cancelled = false;
  events: unknown[] = [];
  private answer: ((ok: boolean) => void) | null = null;
  private held = false;

  /** `answers` adds or replaces commands (get_install_plan, say). */
  constructor(answers: Record<string, Answer> = {}) {
    this.core = new FakeCore({
      run_install: ({ id, queue }) => this.runInstall(id as string, (queue as string[] | undefined) ?? [id as string]),
      cancel_install: () => {
        this.cancel();
        return null;
      },
      install_status: () => this.status(),
      ...answers,
    });
  }

  get active(): boolean {
    return this.tool !== null;
  }

  status() {
    return {
      active: this.active,
      tool: this.tool,
      queue: [...this.queue],
      outcomes: this.outcomes.map((outcome) => ({ ...outcome })),
      cancelled: this.cancelled,
      events: [...this.events],
    };
  }

  /** Sends an event of the tool under way, and keeps it as the core does. */
  send(payload: unknown): void {
    this.events.push(payload);
    this.core.emit(payload);
  }

  log(line: string): void {
    this.send({ kind: 'log', line });
  }

  /**
   * Ends the tool under way: its last step, its "done" and the answer of its
   * `run_install`. With `holding`, the core sends "done" but keeps the run
   * until `letGo` (as the core does for a moment after "done").
   */
  end(ok: boolean, cause: string | null = ok ? null : 'step_failed', holding = false): void {
    const id = this.tool;
    if (id === null) throw new Error('no tool under way');
    this.send({ kind: 'step_end', index: 0, ok });
    this.send({ kind: 'done', ok, cause });
    this.outcomes.push({ id, ok, cause });
    this.held = ok;
    if (!holding) this.letGo();
  }

  /** The core lets go of the tool that ended: the run is no longer active and `run_install` answers. */
  letGo(): void {
    this.tool = null;
    const answer = this.answer;
    this.answer = null;
    answer?.(this.held);
  }

  private runInstall(id: string, queue: string[]): Promise<boolean> {
    if (this.active) throw busyText;
    if (!sameList(queue, this.queue) || this.cancelled || this.outcomes.some((outcome) => outcome.id === id)) {
      this.queue = [...queue];
      this.outcomes = [];
      this.events = [];
      this.cancelled = false;
    }
    this.tool = id;
    this.send({ kind: 'step_start', index: 0, title: `安装 ${id}` });
    return new Promise((resolve) => (this.answer = resolve));
  }

  private cancel(): void {
    if (!this.active) return;
    this.cancelled = true;
    this.log('  ✗ 已按你的要求停止安装。');
    this.end(false, 'stopped');
    for (const id of this.queue) {
      if (!this.outcomes.some((outcome) => outcome.id === id)) this.outcomes.push({ id, ok: false, cause: 'stopped' });
    }
  }
}
