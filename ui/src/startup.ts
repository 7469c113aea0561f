// The calls the frame makes at start. They go out as soon as the script
// runs, before the first render, and the shell has usually begun the same
// work while the window was coming up, so the answers tend to be in within a
// few milliseconds. The first frame waits a moment for them: it then shows
// the detected tools instead of placeholders that change a blink later.
import { appVersion, invoke } from './bridge';
import { relayBaseUrl } from './constants';
import type { Diagnosis, ToolStatus } from './types';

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

export function beginStartup(): Startup {
  return {
    diagnosis: new StartupAnswer(invoke<Diagnosis>('diagnose_connectivity', { baseUrl: relayBaseUrl }).catch(() => null)),
    detection: new StartupAnswer(invoke<ToolStatus[]>('detect_all').catch(() => null)),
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
