// The calls the frame makes at start. They go out as soon as the script
// runs, before the first render, and the shell has usually begun the same
// work while the window was coming up (it reads the same list), so the
// answers tend to be in within a few milliseconds. The first frame waits a
// moment for them: it then shows the detected tools instead of placeholders
// that change a blink later.
import { appVersion, invoke } from './bridge';
import type { Diagnosis, ToolStatus } from './types';

/** One call the page makes at start, with its arguments. */
export interface StartupCall {
  name: string;
  args: Record<string, unknown>;
}

declare const __HARBIX_STARTUP_CALLS__: StartupCall[];

/**
 * The build's list of start-up calls (`startupCalls` in
 * cmake/ui_settings.json.in). The interface build hands the same list to the
 * shell (shell/startup-calls.json), which begins these calls before the page
 * exists; the page's identical calls then take over their answers.
 */
export const startupCalls: readonly StartupCall[] = __HARBIX_STARTUP_CALLS__;

/** The longest the first frame waits for the start-up answers. */
export const firstFrameWaitMs = 100;

/** A start-up answer: the pending call, and its value once it is in. */
export class StartupAnswer<T> {
  value: T | undefined;
  settled = false;
  readonly promise: Promise<T>;

  constructor(promise: Promise<T>) {
    this.promise = promise.then((value) => {
      this.value = value;
      this.settled = true;
      return value;
    });
  }
}

export interface Startup {
  /** The diagnosis, or null when the call failed. */
  diagnosis: StartupAnswer<Diagnosis | null>;
  /** The detection answer, or null when `detect_all` failed. */
  detection: StartupAnswer<ToolStatus[] | null>;
  /** The version for the footer, or null when the query failed. */
  version: StartupAnswer<string | null>;
}

/** Makes the start-up call `name` as the list gives it; null when it fails. */
function startupCall<T>(name: string): Promise<T | null> {
  const call = startupCalls.find((c) => c.name === name);
  if (!call) throw new Error(`the build's start-up calls lack ${name}`);
  return invoke<T>(call.name, call.args).catch(() => null);
}

export function beginStartup(): Startup {
  return {
    diagnosis: new StartupAnswer(startupCall<Diagnosis>('diagnose_connectivity')),
    detection: new StartupAnswer(startupCall<ToolStatus[]>('detect_all')),
    version: new StartupAnswer(appVersion().catch(() => null)),
  };
}

/** Resolves once every start-up answer is in, or after `limitMs`, whichever is first. */
export function answersOrTimeout(startup: Startup, limitMs: number): Promise<void> {
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, limitMs);
    void Promise.all([startup.diagnosis.promise, startup.detection.promise, startup.version.promise]).then(() => {
      clearTimeout(timer);
      resolve();
    });
  });
}
