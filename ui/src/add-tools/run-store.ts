// Holds the installation run above the view: leaving the tab discards the
// view, not the run, and coming back shows it. A run that is over is dropped
// when the view that showed it is left, or once a successful run has handed
// back to the frame.
import { invoke, listen } from '../bridge';
import { InstallRun } from './install-run';
import type { Core, InstallPlan } from './types';

/** How long "全部装好了!…" stays before the frame refreshes and goes home. */
export const doneDelayMs = 1600;

const bridgeCore: Core = { invoke, listen };

/** What the frame lends a run: its detection refresh, alone or followed by going home. */
export interface FrameActions {
  refresh: () => Promise<void>;
  refreshThenGoHome: () => Promise<void>;
}

export class RunStore {
  private run: InstallRun | null = null;

  constructor(
    private readonly start: (plans: readonly InstallPlan[], selected: readonly string[]) => InstallRun = (plans, selected) =>
      new InstallRun(plans, selected, bridgeCore),
    private readonly wait: (ms: number) => Promise<void> = (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
  ) {}

  /** The run to show: one in progress, or one that ended and was not left yet. */
  get current(): InstallRun | null {
    return this.run;
  }

  /**
   * Starts a run. When every tool installed, `frame.refreshThenGoHome` is
   * called 1600 ms after the end, whatever view is shown by then. After a run
   * with a failure the tool list is refreshed in place, so the tools that did
   * install show as installed and are not offered again. While a run is in
   * progress no other starts (the core's runs would mix their events): that
   * run is answered instead.
   */
  begin(plans: readonly InstallPlan[], selected: readonly string[], frame: FrameActions): InstallRun {
    if (this.run && !this.run.over) return this.run;
    const run = this.start(plans, selected);
    this.run = run;
    void run.finished.then(async (end) => {
      if (end.phase !== 'done') return frame.refresh().catch(() => undefined);
      await this.wait(doneDelayMs);
      await frame.refreshThenGoHome().catch(() => undefined);
      if (this.run === run) this.run = null;
    });
    return run;
  }

  /** The view is being left: a run that is over goes with it; one in progress stays. */
  leave(): void {
    if (this.run?.over) this.run = null;
  }
}

export const runStore = new RunStore();
