// One installation run: the tools one after another, the installers' output
// gathered into the log, and what the screen shows published once a frame.
// It belongs to no view, so it goes on when the user changes tab.
import { errorText, readInstallEvent } from './answers';
import { FrameBatcher, nextFrame } from './frame-batcher';
import { noProgress, type Progress } from './progress';
import type { Core, InstallEvent, InstallPlan, RunPhase } from './types';

export const noPlanLine = '没能拿到安装计划,请退出重试或进群反馈。';

/** What the run shows, as of the last published frame. */
export interface RunSnapshot extends Progress {
  phase: RunPhase;
  planCount: number;
  failed: readonly string[];
  /** Lines of the log published so far. */
  logLength: number;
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
  }
}

export class InstallRun {
  /** Every log entry so far; an entry may hold a line break of its own. */
  readonly log: string[] = [];
  /** Resolves with the last snapshot when the run is over and the subscription ended. */
  readonly finished: Promise<RunSnapshot>;
  private progress: Progress = noProgress;
  private phase: RunPhase = 'installing';
  private failed: string[] = [];
  private published: RunSnapshot;
  private readonly listeners = new Set<() => void>();
  private readonly batcher: FrameBatcher;

  /**
   * Starts at once. `plans` are run in order; `selected` names the tools
   * reported failed when there is no plan at all.
   */
  constructor(
    private readonly plans: readonly InstallPlan[],
    private readonly selected: readonly string[],
    private readonly core: Core,
    schedule: (callback: () => void) => void = nextFrame,
  ) {
    this.published = this.current();
    this.batcher = new FrameBatcher(() => this.publish(), schedule);
    this.finished = this.run();
  }

  get snapshot(): RunSnapshot {
    return this.published;
  }

  get over(): boolean {
    return this.phase !== 'installing';
  }

  /** Called once a frame at most, after the run's state or log changed. */
  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private publish(): void {
    this.published = this.current();
    for (const listener of [...this.listeners]) listener();
  }

  private current(): RunSnapshot {
    return {
      ...this.progress,
      phase: this.phase,
      planCount: this.plans.length,
      failed: [...this.failed],
      logLength: this.log.length,
    };
  }

  private handle(payload: unknown): void {
    const event = readInstallEvent(payload);
    if (!event) return;
    this.progress = applyInstallEvent(this.progress, event, this.log);
    this.batcher.poke();
  }

  /** Subscribes and waits until the subscription is in place. Should that fail, the tools are still installed, unseen. */
  private async subscribeToLog(): Promise<() => void> {
    try {
      return await this.core.listen('install-log', (payload) => this.handle(payload));
    } catch {
      return () => undefined;
    }
  }

  private async run(): Promise<RunSnapshot> {
    const unsubscribe = await this.subscribeToLog();
    let allOk = true;
    try {
      if (this.plans.length === 0) {
        allOk = false;
        this.failed = [...this.selected];
        this.log.push(noPlanLine);
      }
      for (const [index, plan] of this.plans.entries()) {
        this.progress = { ...this.progress, currentTool: plan.tool, position: index + 1, stepsDone: 0, stepCount: plan.steps.length };
        this.batcher.poke();
        try {
          if ((await this.core.invoke<unknown>('run_install', { id: plan.tool })) !== true) {
            allOk = false;
            this.failed.push(plan.tool);
          }
        } catch (error) {
          allOk = false;
          this.failed.push(plan.tool);
          this.log.push(`出错了:${errorText(error)}`);
        }
      }
    } finally {
      unsubscribe();
    }
    this.phase = allOk ? 'done' : 'failed';
    this.batcher.poke();
    return this.current();
  }
}
