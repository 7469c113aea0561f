import { describe, expect, it } from 'vitest';
import { FakeCore, manualFrames } from './fake-core';
import { InstallRun } from './install-run';
import { doneDelayMs, RunStore } from './run-store';
import type { InstallPlan } from './types';

const plan = (tool: string): InstallPlan => ({ tool, steps: [{ title: 't', explain: '' }], notices: [] });
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

/** A store whose runs answer run_install by hand and whose waits are recorded and released by hand. */
function storeWithHandAnswers() {
  const answers: Array<(ok: boolean) => void> = [];
  const core = new FakeCore({ run_install: () => new Promise((resolve) => answers.push(resolve)) });
  const waits: Array<[number, () => void]> = [];
  const store = new RunStore(
    (plans, selected) => new InstallRun(plans, selected, core, manualFrames().schedule),
    (ms) => new Promise((resolve) => waits.push([ms, () => resolve()])),
  );
  return { store, answers, waits };
}

const frameRecording = (steps: string[]) => ({
  refresh: async () => void steps.push('refresh'),
  refreshThenGoHome: async () => void steps.push('refresh, then home'),
});

describe('run store', () => {
  it('keeps a run in progress when the view is left, and hands a successful end to the frame after the delay', async () => {
    const { store, answers, waits } = storeWithHandAnswers();
    const steps: string[] = [];
    const run = store.begin([plan('codex')], ['codex'], frameRecording(steps));
    await settle();
    store.leave();
    expect(store.current).toBe(run);
    answers[0](true);
    await settle();
    expect(waits.map(([ms]) => ms)).toEqual([doneDelayMs]);
    expect(steps).toEqual([]);
    waits[0][1]();
    await settle();
    expect(steps).toEqual(['refresh, then home']);
    expect(store.current).toBeNull();
  });

  it('refreshes the tools in place after a failed run, and drops the run once the view showing it is left', async () => {
    const { store, answers, waits } = storeWithHandAnswers();
    const steps: string[] = [];
    store.begin([plan('codex')], ['codex'], frameRecording(steps));
    await settle();
    answers[0](false);
    await settle();
    expect(store.current?.over).toBe(true);
    expect(waits).toEqual([]);
    store.leave();
    expect(store.current).toBeNull();
    expect(steps).toEqual(['refresh']);
  });

  it('starts no second run while one is in progress', async () => {
    const { store, answers } = storeWithHandAnswers();
    const first = store.begin([plan('codex')], ['codex'], frameRecording([]));
    expect(store.begin([plan('hermes')], ['hermes'], frameRecording([]))).toBe(first);
    await settle();
    expect(answers).toHaveLength(1);
    answers[0](false);
    await first.finished;
    expect(store.begin([plan('hermes')], ['hermes'], frameRecording([]))).not.toBe(first);
  });
});
