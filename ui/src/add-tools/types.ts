// Shapes of the answers and events the Add tools view reads.

/** One row of `check_network`. */
export interface Reachability {
  label: string;
  url: string;
  reachable: boolean;
  latency_ms: number | null;
}

export interface InstallStep {
  title: string;
  explain: string;
}

/** The answer of `get_install_plan`, as far as the view reads it. */
export interface InstallPlan {
  tool: string;
  steps: InstallStep[];
  notices: string[];
}

/** Why the core says a tool's installation ended without it. */
export type Cause = 'step_failed' | 'stalled' | 'time_limit' | 'stopped' | 'not_found' | 'start_failed';

/** An "install-log" payload of a kind the view reads. */
export type InstallEvent =
  | { kind: 'step_start'; title: string }
  | { kind: 'log'; line: string }
  | { kind: 'step_end'; ok: boolean }
  | { kind: 'done'; ok: boolean; cause: Cause | null };

/** One finished tool of the core's run. */
export interface CoreOutcome {
  id: string;
  ok: boolean;
  cause: Cause | null;
}

/** The answer of `install_status`: the core's run, active or the last one. */
export interface InstallStatus {
  active: boolean;
  tool: string | null;
  queue: string[];
  outcomes: CoreOutcome[];
  cancelled: boolean;
  /** The run's "install-log" payloads so far, as sent. */
  events: unknown[];
}

export type Phase = 'pick' | 'checking' | 'plan' | 'installing' | 'done' | 'failed';
export type RunPhase = Extract<Phase, 'installing' | 'done' | 'failed'>;

/** The core as the view reaches it: the bridge in the page, fakes in tests. */
export interface Core {
  invoke<T>(name: string, args?: object): Promise<T>;
  /** Subscribes to a channel; the returned function (or the promise of it) ends the subscription. */
  listen(channel: string, handler: (payload: unknown) => void): (() => void) | Promise<() => void>;
}
