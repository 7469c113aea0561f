import { describe, expect, it } from 'vitest';
import { settle } from '../testing/deferred';
import { busyText, FakeInstaller } from './fake-core';
import { doneDelayMs, endNotice, RunStore, type RunNotice } from './run-store';
import type { InstallPlan } from './types';

const plan = (tool: string): InstallPlan => ({ tool, steps: [{ title: 't', explain: '' }], notices: [] });

/** A store over a hand-played core, whose waits and notices are recorded and its waits released by hand. */
function storeOverInstaller() {
  const installer = new FakeInstaller({ get_install_plan: ({ id }) => plan(id as string) });
  const waits: Array<[number, () => void]> = [];
  const notices: RunNotice[] = [];
  const store = new RunStore({
    core: installer.core,
    wait: (ms) => new Promise((resolve) => waits.push([ms, () => resolve()])),
    timing: { schedule: (publish) => publish(), sleep: () => new Promise(() => undefined) },
    notify: (notice) => notices.push(notice),
  });
  return { store, installer, waits, notices };
}

const frameRecording = (steps: string[]) => ({
  refresh: async () => void steps.push('refresh'),
  refreshThenGoHome: async () => void steps.push('refresh, then home'),
});

describe('run store', () => {
  it('on Add tools, hands a successful end to the frame after the delay', async () => {
    const { store, installer, waits, notices } = storeOverInstaller();
    const steps: string[] = [];
    store.show();
    store.begin([plan('codex')], ['codex'], frameRecording(steps));
    await settle();
    installer.end(true);
    await settle();
    expect(waits.map(([ms]) => ms)).toEqual([doneDelayMs]);
    expect(steps).toEqual([]);
    waits[0][1]();
    await settle();
    expect(steps).toEqual(['refresh, then home']);
    expect(store.current).toBeNull();
    expect(notices).toEqual([]);
  });

  it('keeps a run in progress when the view is left; its end out of sight refreshes in place and says so quietly', async () => {
    const { store, installer, waits, notices } = storeOverInstaller();
    const steps: string[] = [];
    store.show();
    const run = store.begin([plan('codex'), plan('hermes')], ['codex', 'hermes'], frameRecording(steps));
    await settle();
    store.leave();
    expect(store.current).toBe(run);
    installer.end(true);
    await settle();
    installer.end(true);
    await settle();
    expect(waits).toEqual([]);
    expect(steps).toEqual(['refresh']);
    expect(notices).toEqual([{ tone: 'ok', text: 'Codex、Hermes 装好了' }]);
    expect(store.current).toBeNull();
  });

  it('does not go home when the user leaves Add tools during the delay', async () => {
    const { store, installer, waits, notices } = storeOverInstaller();
    const steps: string[] = [];
    store.show();
    store.begin([plan('codex')], ['codex'], frameRecording(steps));
    await settle();
    installer.end(true);
    await settle();
    store.leave();
    waits[0][1]();
    await settle();
    expect(steps).toEqual(['refresh']);
    expect(notices).toEqual([{ tone: 'ok', text: 'Codex 装好了' }]);
  });

  it('refreshes the tools in place after a failed run, and keeps it to show until the view showing it is left', async () => {
    const { store, installer, waits, notices } = storeOverInstaller();
    const steps: string[] = [];
    store.begin([plan('codex')], ['codex'], frameRecording(steps));
    await settle();
    installer.end(false, 'stalled');
    await settle();
    expect(store.current?.over).toBe(true);
    expect(waits).toEqual([]);
    expect(steps).toEqual(['refresh']);
    expect(notices).toEqual([{ tone: 'warn', text: '有工具没装成功,去「添加工具」看看', goTo: 'install' }]);
    store.show();
    expect(store.current?.snapshot.failed).toEqual(['codex']);
    store.leave();
    expect(store.current).toBeNull();
  });

  it('starts no second run while one is in progress', async () => {
    const { store, installer } = storeOverInstaller();
    const first = store.begin([plan('codex')], ['codex'], frameRecording([]));
    expect(store.begin([plan('hermes')], ['hermes'], frameRecording([]))).toBe(first);
    expect(store.retry(['hermes'], frameRecording([]))).toBe(first);
    await settle();
    installer.end(false);
    await first.finished;
    expect(store.begin([plan('hermes')], ['hermes'], frameRecording([]))).not.toBe(first);
  });

  it('updates a tool to the offered release through the run, and then has it tried', async () => {
    const { store, installer, waits } = storeOverInstaller();
    const steps: string[] = [];
    store.show();
    const run = store.update('codex', '0.47.0', frameRecording(steps));
    expect(store.update('claude-code', '2.0.15', frameRecording(steps))).toBe(run);
    await settle();
    expect(store.takeUpdated()).toEqual([]);
    installer.end(true);
    await run.finished;
    await settle();
    expect(installer.core.trail.filter((entry) => entry.startsWith('run_install'))).toEqual([
      'run_install {"id":"codex","queue":["codex"],"version":"0.47.0"}',
    ]);
    waits[0][1]();
    await settle();
    expect(steps).toEqual(['refresh, then home']);
    expect(store.takeUpdated()).toEqual(['codex']);
    expect(store.takeUpdated()).toEqual([]);
  });

  it('has nothing tried after an update that failed', async () => {
    const { store, installer } = storeOverInstaller();
    const run = store.update('codex', '0.47.0', frameRecording([]));
    await settle();
    installer.end(false, 'step_failed');
    await run.finished;
    await settle();
    expect(store.takeUpdated()).toEqual([]);
  });

  it('retries only the failed tools of a run', async () => {
    const { store, installer } = storeOverInstaller();
    const first = store.begin([plan('claude-code'), plan('codex'), plan('hermes')], [], frameRecording([]));
    await settle();
    installer.end(true);
    await settle();
    installer.end(false, 'stalled');
    await settle();
    installer.end(false, 'not_found');
    const end = await first.finished;
    installer.core.trail.length = 0;
    const again = store.retry(end.failed, frameRecording([]));
    await settle();
    installer.end(true);
    await settle();
    installer.end(true);
    await again.finished;
    expect(installer.core.trail.filter((entry) => entry.startsWith('get_install_plan') || entry.startsWith('run_install'))).toEqual([
      'get_install_plan {"id":"codex"}',
      'get_install_plan {"id":"hermes"}',
      'run_install {"id":"codex","queue":["codex","hermes"]}',
      'run_install {"id":"hermes","queue":["codex","hermes"]}',
    ]);
  });
});

describe('following the core run', () => {
  it('finds nothing to follow and leaves no subscription when no run is under way', async () => {
    const { store, installer } = storeOverInstaller();
    const [first, second] = await Promise.all([store.follow(frameRecording([])), store.follow(frameRecording([]))]);
    expect([first, second]).toEqual([null, null]);
    expect(installer.core.trail).toEqual(['listen install-log', 'install_status {}', 'unlisten install-log']);
  });

  it('follows a run begun before a reload and goes on with its queue, offering no second run', async () => {
    const { store, installer, notices } = storeOverInstaller();
    void installer.core.invoke('run_install', { id: 'codex', queue: ['codex', 'hermes'] });
    installer.log('downloading…');
    const steps: string[] = [];
    const run = await store.follow(frameRecording(steps));
    expect(run).not.toBeNull();
    expect(run!.log).toEqual(['\n▶ 安装 codex', 'downloading…']);
    expect(store.begin([plan('openclaw')], ['openclaw'], frameRecording([]))).toBe(run);
    installer.end(true);
    await settle();
    expect(installer.active && installer.tool).toBe('hermes');
    installer.end(true);
    await run!.finished;
    await settle();
    expect(steps).toEqual(['refresh']);
    expect(notices).toEqual([{ tone: 'ok', text: 'Codex、Hermes 装好了' }]);
  });

  it('after a refusal because a run is under way, shows the refusal and follows that run', async () => {
    const { store, installer } = storeOverInstaller();
    store.show();
    // A run this page does not know of yet (begun by the page before a reload).
    void installer.core.invoke('run_install', { id: 'openclaw', queue: ['openclaw'] });
    const refused = store.begin([plan('codex')], ['codex'], frameRecording([]));
    await refused.finished;
    await settle();
    await settle();
    const followed = store.current!;
    expect(followed).not.toBe(refused);
    expect(followed.snapshot).toMatchObject({ notice: busyText, currentTool: 'openclaw', phase: 'installing' });
    installer.end(true);
    await followed.finished;
  });
});

describe('notices of a run that ended out of sight', () => {
  const end = (outcomes: Array<[string, boolean, string | null]>, phase: 'done' | 'failed') =>
    ({ phase, outcomes: outcomes.map(([id, ok, cause]) => ({ id, ok, cause })) }) as unknown as Parameters<typeof endNotice>[0];
  it.each<[string, ReturnType<typeof end>, RunNotice]>([
    ['all installed', end([['codex', true, null]], 'done'), { tone: 'ok', text: 'Codex 装好了' }],
    [
      'one failed',
      end([['codex', true, null], ['hermes', false, 'stalled']], 'failed'),
      { tone: 'warn', text: '有工具没装成功,去「添加工具」看看', goTo: 'install' },
    ],
    ['stopped by the user', end([['codex', true, null], ['hermes', false, 'stopped']], 'failed'), { tone: 'warn', text: '安装已停止', goTo: 'install' }],
  ])('%s', (_name, snapshot, notice) => {
    expect(endNotice(snapshot)).toEqual(notice);
  });
});
