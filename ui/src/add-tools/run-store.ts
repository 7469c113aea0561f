// Holds the installation run above the view: leaving the tab discards the
// view, not the run, and coming back shows it. The core owns the run, so the
// store also asks it whether one is under way (after a reload, say) and
// follows that one instead of offering a second. A run that is over is
// dropped when the view that showed it is left, or once a successful run has
// handed back to the frame. A run that ends while the user is elsewhere
// never moves them: the tool list is refreshed in place and a quiet notice
// says how it went.
import { invoke, listen } from '../bridge';
import type { Zone } from '../constants';
import { notices } from '../notices';
import { readInstallStatus } from './answers';
import { InstallRun, type RunSnapshot, type RunStart, type RunTiming } from './install-run';
import { LogTap } from './log-tap';
import { toolName } from './progress';
import type { Core, InstallPlan } from './types';

/** How long "全部装好了!…" stays before the frame refreshes and goes home. */
export const doneDelayMs = 1600;

const bridgeCore: Core = { invoke, listen };

/** What the frame lends a run: its detection refresh, alone or followed by going home. */
export interface FrameActions {
  refresh: () => Promise<void>;
  refreshThenGoHome: () => Promise<void>;
}

/** A quiet word to the user about a run that ended out of sight. */
export interface RunNotice {
  tone: 'ok' | 'warn';
  text: string;
  /** Where to see more, when there is more to see. */
  goTo?: Zone;
}

/** The notice for a run that ended while the user was on another view. */
export function endNotice(end: RunSnapshot): RunNotice {
  if (end.phase === 'done') {
    return { tone: 'ok', text: `${end.outcomes.map((outcome) => toolName(outcome.id)).join('、')} 装好了` };
  }
  const failed = end.outcomes.filter((outcome) => !outcome.ok);
  if (failed.length > 0 && failed.every((outcome) => outcome.cause === 'stopped')) {
    return { tone: 'warn', text: '安装已停止', goTo: 'install' };
  }
  return { tone: 'warn', text: '有工具没装成功,去「添加工具」看看', goTo: 'install' };
}

export interface RunStoreOptions {
  core?: Core;
  /** Waits the given milliseconds (the delay before going home). */
  wait?: (ms: number) => Promise<void>;
  timing?: Partial<RunTiming>;
  notify?: (notice: RunNotice) => void;
}

export class RunStore {
  private run: InstallRun | null = null;
  private readonly updated: string[] = [];
  /** Whether the Add tools view is on screen. */
  private viewing = false;
  private asking: Promise<InstallRun | null> | null = null;
  private readonly listeners = new Set<() => void>();
  private readonly core: Core;
  private readonly wait: (ms: number) => Promise<void>;
  private readonly timing: Partial<RunTiming>;
  private readonly notify: (notice: RunNotice) => void;

  constructor(options: RunStoreOptions = {}) {
    this.core = options.core ?? bridgeCore;
    this.wait = options.wait ?? ((ms) => new Promise((resolve) => setTimeout(resolve, ms)));
    this.timing = options.timing ?? {};
    this.notify = options.notify ?? (() => undefined);
  }

  /** The run to show: one in progress, or one that ended and was not left yet. */
  get current(): InstallRun | null {
    return this.run;
  }

  /** The tools the run under way is still adding; none when no run is. */
  get adding(): readonly string[] {
    return this.inProgress?.adding ?? [];
  }

  /** Called whenever what `adding` answers may have changed. */
  watchAdding(listener: () => void): () => void {
    let stopRun: (() => void) | null = null;
    const follow = () => {
      stopRun?.();
      stopRun = this.run ? this.run.subscribe(listener) : null;
      listener();
    };
    const stopStore = this.subscribe(follow);
    follow();
    return () => {
      stopStore();
      stopRun?.();
    };
  }

  private get inProgress(): InstallRun | null {
    return this.run && !this.run.over ? this.run : null;
  }

  /** Called whenever `current` changes. */
  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  /**
   * Starts a run of the plans. While a run is in progress no other starts
   * (the core runs one at a time): that run is answered instead.
   */
  begin(plans: readonly InstallPlan[], selected: readonly string[], frame: FrameActions): InstallRun {
    return this.inProgress ?? this.adopt({ kind: 'plans', plans, selected }, frame);
  }

  /**
   * Updates a tool to the release the mirror offers, through the same run as
   * an install. Once it ends well the tool is up for a try (`takeUpdated`).
   */
  update(id: string, version: string, frame: FrameActions): InstallRun {
    const running = this.inProgress;
    if (running) return running;
    const run = this.adopt({ kind: 'retry', ids: [id], versions: { [id]: version } }, frame);
    void run.finished.then((end) => {
      if (end.phase === 'done' && !this.updated.includes(id)) this.updated.push(id);
    });
    return run;
  }

  /** The tools updated since last asked, to be tried now; asking clears them. */
  takeUpdated(): string[] {
    return this.updated.splice(0);
  }

  /** Runs the given tools again, with plans asked afresh. */
  retry(ids: readonly string[], frame: FrameActions): InstallRun {
    return this.inProgress ?? this.adopt({ kind: 'retry', ids }, frame);
  }

  /**
   * Asks the core whether a run is under way and, when one is and this page
   * follows none, follows it: its log so far, then its remaining tools.
   * Resolves with the run in progress, or null when there is none.
   */
  follow(frame: FrameActions, notice?: string): Promise<InstallRun | null> {
    const running = this.inProgress;
    if (running) return Promise.resolve(running);
    this.asking ??= this.ask(frame, notice).finally(() => (this.asking = null));
    return this.asking;
  }

  /** The Add tools view is on screen. */
  show(): void {
    this.viewing = true;
  }

  /** The view is being left: a run that is over goes with it; one in progress stays. */
  leave(): void {
    this.viewing = false;
    if (this.run?.over) this.drop(this.run);
  }

  private async ask(frame: FrameActions, notice: string | undefined): Promise<InstallRun | null> {
    // Subscribed before asking, so no event falls between the answer and the subscription.
    const tap = await LogTap.open(this.core);
    const status = await this.core.invoke<unknown>('install_status', {}).then(readInstallStatus, () => null);
    if (!status?.active || this.inProgress) {
      tap.close();
      return this.inProgress;
    }
    return this.adopt({ kind: 'resume', status, tap, notice }, frame);
  }

  private adopt(start: RunStart, frame: FrameActions): InstallRun {
    const run = new InstallRun(start, this.core, this.timing);
    this.run = run;
    this.changed();
    void run.finished.then((end) => this.ended(run, end, frame));
    return run;
  }

  private async ended(run: InstallRun, end: RunSnapshot, frame: FrameActions): Promise<void> {
    if (run.refusedAsBusy) {
      // Another run was under way: show that one when this page can see it.
      const refusal = end.outcomes.find((outcome) => outcome.cause === 'busy')?.error;
      const followed = await this.follow(frame, refusal);
      if (followed) return;
    }
    if (end.phase !== 'done') {
      await frame.refresh().catch(() => undefined);
      if (!this.viewing) this.notify(endNotice(end));
      return;
    }
    if (this.viewing) {
      await this.wait(doneDelayMs);
      if (this.viewing && this.run === run) {
        await frame.refreshThenGoHome().catch(() => undefined);
        this.drop(run);
        return;
      }
    }
    // The user is elsewhere: they stay there.
    await frame.refresh().catch(() => undefined);
    this.notify(endNotice(end));
    this.drop(run);
  }

  private drop(run: InstallRun): void {
    if (this.run !== run) return;
    this.run = null;
    this.changed();
  }

  private changed(): void {
    for (const listener of [...this.listeners]) listener();
  }
}

export const runStore = new RunStore({ notify: (notice) => notices.show(notice) });
