// One installation run as the page drives it: the tools one after another,
// the installers' output gathered into the log, what became of each tool,
// and what the screen shows published once a frame. The run itself belongs
// to the core (one at a time); the page starts it, follows it after a reload,
// stops it, and starts each next tool of its queue. It belongs to no view, so
// it goes on when the user changes tab.
import { errorText, readInstallEvent, readInstallStatus, readPlan } from './answers';
import { FrameBatcher, nextFrame } from './frame-batcher';
import { LogTap, overlap } from './log-tap';
import { isBusyError, type Outcome } from './outcomes';
import { noProgress, type Progress } from './progress';
import type { Cause, Core, CoreOutcome, InstallEvent, InstallPlan, InstallStatus, RunPhase } from './types';

export const noPlanLine = '没能拿到安装计划,请退出重试或进群反馈。';

/** How a run begins. */
export type RunStart =
  /** The plans the user saw; `selected` names the tools reported failed when there is no plan at all. */
  | { kind: 'plans'; plans: readonly InstallPlan[]; selected: readonly string[] }
  /**
   * Tools to try again: their plans are asked afresh first. `versions` pins
   * the release a tool's install takes (an update to what the mirror offers).
   */
  | { kind: 'retry'; ids: readonly string[]; versions?: Readonly<Record<string, string>> }
  /**
   * A run the core has under way, as `install_status` answered it, with the
   * subscription made before asking. `notice` is shown above it.
   */
  | { kind: 'resume'; status: InstallStatus; tap: LogTap; notice?: string };

/** What the run shows, as of the last published frame. */
export interface RunSnapshot extends Progress {
  phase: RunPhase;
  planCount: number;
  failed: readonly string[];
  /** Each finished tool, in the run's order. */
  outcomes: readonly Outcome[];
  /** 停止安装 was asked for: no further tool starts. */
  stopping: boolean;
  /** A sentence above the run, or null. */
  notice: string | null;
  /** Lines of the log published so far. */
  logLength: number;
}

export interface RunTiming {
  schedule: (callback: () => void) => void;
  /** Waits between two looks at the core's run while following a tool another page started. */
  sleep: (ms: number) => Promise<void>;
}

/** How often a followed tool's end is looked for, in case its "done" event is missed. */
export const followPollMs = 3000;

/** How often, and how many times, the core is asked whether it let go of a followed tool. */
const releasePollMs = 100;
const releaseLooks = 50;

const defaultTiming: RunTiming = {
  schedule: nextFrame,
  sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
};

interface Done {
  ok: boolean;
  cause: Cause | null;
}

/** The tool's latest outcome in the core's record. */
function lastOutcome(status: InstallStatus, id: string): CoreOutcome | undefined {
  return [...status.outcomes].reverse().find((outcome) => outcome.id === id);
}

/** Applies one "install-log" event to the progress, appending its log entries. */
export function applyInstallEvent(progress: Progress, event: InstallEvent, log: string[]): Progress {
  switch (event.kind) {
    case 'step_start':
      // The leading line break sets each step's block off by an empty line.
      log.push(`\n▶ ${event.title}`);
      return { ...progress, stepTitle: event.title };
    case 'log':
      log.push(event.line);
      return progress;
    case 'step_end':
      log.push(event.ok ? '  ✓ 完成' : '  ✗ 这一步没成功');
      return event.ok ? { ...progress, stepsDone: progress.stepsDone + 1 } : progress;
    case 'done':
      // The tool's end shows in the result; its reason is already in the log.
      return progress;
  }
}

let serials = 0;

export class InstallRun {
  /** Tells runs apart: a view shown for one run is not reused for the next. */
  readonly serial = ++serials;
  /** Every log entry so far; an entry may hold a line break of its own. */
  readonly log: string[] = [];
  /** Resolves with the last snapshot when the run is over and the subscription ended. */
  readonly finished: Promise<RunSnapshot>;
  /** The tools `run_install` installs, in order: its `queue`. */
  private queue: string[] = [];
  /** Every tool of the run, in the order its outcomes are shown. */
  private order: string[] = [];
  private readonly plans = new Map<string, InstallPlan>();
  private readonly versions: Readonly<Record<string, string>>;
  private outcomes: Outcome[] = [];
  private progress: Progress = noProgress;
  private phase: RunPhase = 'installing';
  private stopping = false;
  /** The core's refusal when another run was under way; no further tool starts. */
  private refusal: string | null = null;
  private notice: string | null = null;
  /** The "done" event of the tool under way, once it came. */
  private done: Done | null = null;
  private awaitingDone: ((done: Done) => void) | null = null;
  private published: RunSnapshot;
  private readonly listeners = new Set<() => void>();
  private readonly batcher: FrameBatcher;
  private readonly timing: RunTiming;

  /** Starts at once. */
  constructor(
    start: RunStart,
    private readonly core: Core,
    timing: Partial<RunTiming> = {},
  ) {
    this.timing = { ...defaultTiming, ...timing };
    this.versions = start.kind === 'retry' ? (start.versions ?? {}) : {};
    if (start.kind === 'plans') {
      this.queue = start.plans.map((plan) => plan.tool);
      for (const plan of start.plans) this.plans.set(plan.tool, plan);
      this.order = this.queue.length > 0 ? [...this.queue] : [...start.selected];
    } else if (start.kind === 'retry') {
      this.order = [...start.ids];
    } else {
      this.rebuild(start.status, start.notice ?? null);
    }
    this.published = this.current();
    this.batcher = new FrameBatcher(() => this.publish(), this.timing.schedule);
    this.finished = this.run(start);
  }

  get snapshot(): RunSnapshot {
    return this.published;
  }

  get over(): boolean {
    return this.phase !== 'installing';
  }

  /** The tools this run is still adding: every one of it without an outcome, while it runs. */
  get adding(): string[] {
    if (this.over) return [];
    const finished = new Set(this.outcomes.map((outcome) => outcome.id));
    return this.order.filter((id) => !finished.has(id));
  }

  /** True when the run ended because the core was busy with another run. */
  get refusedAsBusy(): boolean {
    return this.refusal !== null;
  }

  /** Called once a frame at most, after the run's state or log changed. */
  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  /**
   * 停止安装: the core ends the step under way; no further tool of the run
   * starts, and they all count as stopped. Should the core refuse, the log
   * says so and the tool under way runs to its end.
   */
  async cancel(): Promise<void> {
    if (this.over || this.stopping) return;
    this.stopping = true;
    this.batcher.poke();
    try {
      await this.core.invoke<unknown>('cancel_install', {});
    } catch (error) {
      this.log.push(`停止安装没成功:${errorText(error)}`);
      this.batcher.poke();
    }
  }

  private publish(): void {
    this.published = this.current();
    for (const listener of [...this.listeners]) listener();
  }

  private current(): RunSnapshot {
    const outcomes = this.order.flatMap((id) => this.outcomes.filter((outcome) => outcome.id === id));
    return {
      ...this.progress,
      phase: this.phase,
      planCount: this.queue.length,
      failed: outcomes.filter((outcome) => !outcome.ok).map((outcome) => outcome.id),
      outcomes,
      stopping: this.stopping,
      notice: this.notice,
      logLength: this.log.length,
    };
  }

  /** The run so far from the core's record: its log, its finished tools, the tool under way. */
  private rebuild(status: InstallStatus, notice: string | null): void {
    this.queue = [...status.queue];
    this.order = [...status.queue];
    this.notice = notice;
    this.stopping = status.cancelled;
    this.outcomes = status.outcomes.map(({ id, ok, cause }) => ({ id, ok, cause }));
    let progress = noProgress;
    for (const payload of status.events) {
      const event = readInstallEvent(payload);
      if (!event) continue;
      progress = applyInstallEvent(progress, event, this.log);
      if (event.kind === 'done') progress = { ...progress, stepTitle: '', stepsDone: 0 };
    }
    const tool = status.tool;
    this.progress = { ...progress, currentTool: tool, position: tool === null ? 0 : this.queue.indexOf(tool) + 1 };
  }

  private handle(payload: unknown): void {
    const event = readInstallEvent(payload);
    if (!event) return;
    this.progress = applyInstallEvent(this.progress, event, this.log);
    if (event.kind === 'done') {
      this.done = { ok: event.ok, cause: event.cause };
      if (event.cause === 'stopped') this.stopping = true;
      const waiting = this.awaitingDone;
      this.awaitingDone = null;
      waiting?.(this.done);
    }
    this.batcher.poke();
  }

  private async run(start: RunStart): Promise<RunSnapshot> {
    const tap = start.kind === 'resume' ? start.tap : await LogTap.open(this.core);
    try {
      if (start.kind === 'resume') {
        tap.attach((payload) => this.handle(payload), overlap(start.status.events, tap.waiting));
        if (start.status.tool !== null) await this.follow(start.status.tool);
      } else {
        tap.attach((payload) => this.handle(payload));
        if (start.kind === 'retry') await this.askPlans(start.ids);
        if (start.kind === 'plans' && this.queue.length === 0) {
          this.outcomes = this.order.map((id) => ({ id, ok: false, cause: this.stopping ? 'stopped' : 'no_plan' }));
          if (!this.stopping) this.log.push(noPlanLine);
        }
      }
      for (const id of this.queue) {
        if (this.outcomes.some((outcome) => outcome.id === id)) continue;
        if (this.stopping) this.outcomes.push({ id, ok: false, cause: 'stopped' });
        else if (this.refusal !== null) this.outcomes.push({ id, ok: false, cause: 'busy', error: this.refusal });
        else await this.install(id);
      }
    } finally {
      tap.close();
    }
    const outcomes = this.current().outcomes;
    this.phase = outcomes.length > 0 && outcomes.every((outcome) => outcome.ok) ? 'done' : 'failed';
    this.batcher.poke();
    return this.current();
  }

  /** The plans of a retry, asked afresh one after another; a tool without one is reported. */
  private async askPlans(ids: readonly string[]): Promise<void> {
    for (const id of ids) {
      if (this.stopping) {
        this.outcomes.push({ id, ok: false, cause: 'stopped' });
        continue;
      }
      const plan = await this.core.invoke<unknown>('get_install_plan', { id }).then(readPlan, () => null);
      if (plan) {
        this.plans.set(id, plan);
        this.queue.push(id);
      } else {
        this.outcomes.push({ id, ok: false, cause: 'no_plan' });
      }
    }
    // Only the tools with a plan take part; the others are reported already.
    if (this.queue.length > 0 || this.stopping) return;
    this.log.push(noPlanLine);
  }

  private begin(id: string): void {
    const plan = this.plans.get(id);
    this.progress = {
      ...this.progress,
      currentTool: id,
      position: this.queue.indexOf(id) + 1,
      stepsDone: 0,
      stepCount: plan?.steps.length ?? 0,
    };
    if (!plan) this.learnStepCount(id);
    this.batcher.poke();
  }

  private async install(id: string): Promise<void> {
    this.begin(id);
    this.done = null;
    try {
      const version = Object.hasOwn(this.versions, id) ? this.versions[id] : undefined;
      const args = version === undefined ? { id, queue: [...this.queue] } : { id, queue: [...this.queue], version };
      const ok = (await this.core.invoke<unknown>('run_install', args)) === true;
      this.finish({ id, ok, cause: ok ? null : (this.reportedCause() ?? (await this.recordedCause(id))) });
    } catch (error) {
      const text = errorText(error);
      if (isBusyError(text)) {
        this.refusal = text;
        this.finish({ id, ok: false, cause: 'busy', error: text });
      } else {
        this.log.push(`出错了:${text}`);
        this.finish({ id, ok: false, cause: 'call_failed', error: text });
      }
    }
  }

  /** A tool started before this page: its end comes as its "done" event, or is seen in the core's record. */
  private async follow(id: string): Promise<void> {
    if (!this.plans.has(id)) this.learnStepCount(id);
    const done =
      this.done ??
      (await new Promise<Done>((resolve) => {
        this.awaitingDone = resolve;
        void this.lookForEnd(id);
      }));
    // The core sends "done" just before it lets go of the run; the next tool
    // started before that would be refused as a second run.
    await this.released(id);
    this.finish({ id, ok: done.ok, cause: done.ok ? null : done.cause });
  }

  /** Waits, a few seconds at most, until the core no longer installs `id`. */
  private async released(id: string): Promise<void> {
    for (let look = 0; look < releaseLooks; look++) {
      const status = await this.core.invoke<unknown>('install_status', {}).then(readInstallStatus, () => null);
      if (!status || !status.active || status.tool !== id) return;
      await this.timing.sleep(releasePollMs);
    }
  }

  private finish(outcome: Outcome): void {
    if (outcome.cause === 'stopped') this.stopping = true;
    this.outcomes.push(outcome);
    this.batcher.poke();
  }

  /** Looks at the core's record now and then until the followed tool is no longer under way. */
  private async lookForEnd(id: string): Promise<void> {
    while (this.awaitingDone) {
      await this.timing.sleep(followPollMs);
      if (!this.awaitingDone) return;
      const status = await this.core.invoke<unknown>('install_status', {}).then(readInstallStatus, () => null);
      if (!status || (status.active && status.tool === id) || !this.awaitingDone) continue;
      const outcome = lastOutcome(status, id);
      if (status.cancelled) this.stopping = true;
      const resolve = this.awaitingDone;
      this.awaitingDone = null;
      resolve(outcome ? { ok: outcome.ok, cause: outcome.cause } : { ok: false, cause: null });
    }
  }

  /** Why the tool under way failed, as its "done" event said; null when it said nothing or has not come. */
  private reportedCause(): Cause | null {
    return this.done?.cause ?? null;
  }

  /** Why a tool failed, from the core's record, when its "done" event did not say. */
  private async recordedCause(id: string): Promise<Cause | null> {
    const status = await this.core.invoke<unknown>('install_status', {}).then(readInstallStatus, () => null);
    return status ? (lastOutcome(status, id)?.cause ?? null) : null;
  }

  /** The bar needs the tool's step count; a plan asked now gives it when it comes. */
  private learnStepCount(id: string): void {
    void this.core.invoke<unknown>('get_install_plan', { id }).then(
      (answer) => {
        const plan = readPlan(answer);
        if (!plan) return;
        this.plans.set(id, plan);
        if (this.progress.currentTool !== id) return;
        this.progress = { ...this.progress, stepCount: plan.steps.length };
        this.batcher.poke();
      },
      () => undefined,
    );
  }
}
