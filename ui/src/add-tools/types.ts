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

/** An "install-log" payload of a kind the view reads. */
export type InstallEvent =
  | { kind: 'step_start'; title: string }
  | { kind: 'log'; line: string }
  | { kind: 'step_end'; ok: boolean };

export type Phase = 'pick' | 'checking' | 'plan' | 'installing' | 'done' | 'failed';
export type RunPhase = Extract<Phase, 'installing' | 'done' | 'failed'>;

/** The core as the view reaches it: the bridge in the page, fakes in tests. */
export interface Core {
  invoke<T>(name: string, args?: object): Promise<T>;
  /** Subscribes to a channel; the returned function (or the promise of it) ends the subscription. */
  listen(channel: string, handler: (payload: unknown) => void): (() => void) | Promise<() => void>;
}
