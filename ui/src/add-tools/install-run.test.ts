import { describe, expect, it } from 'vitest';
import { FakeCore, manualFrames } from './fake-core';
import { InstallRun, noPlanLine } from './install-run';
import type { InstallPlan } from './types';

const plan = (tool: string, steps = 1): InstallPlan => ({
  tool,
  steps: Array.from({ length: steps }, (_, index) => ({ title: `第${index + 1}步`, explain: '' })),
  notices: [],
});

/** A run_install answer that streams a step with the given lines, then answers `result`. */
const installs =
  (...results: Array<[boolean, string[]]>) =>
  (_args: Record<string, unknown>, core: FakeCore) => {
    const [ok, lines] = results.shift()!;
    core.emit({ kind: 'step_start', index: 0, title: '安装' });
    for (const line of lines) core.emit({ kind: 'log', line });
    core.emit({ kind: 'step_end', index: 0, ok });
    core.emit({ kind: 'done', ok });
    return ok;
  };

describe('install run', () => {
  it('subscribes before the first call, installs one tool after another, ends the subscription after the last answer', async () => {
    const core = new FakeCore({ run_install: installs([true, ['a']], [true, ['b']]) });
    const run = new InstallRun([plan('codex'), plan('hermes')], ['codex', 'hermes'], core, manualFrames().schedule);
    const end = await run.finished;
    expect(core.trail).toEqual(['listen install-log', 'run_install {"id":"codex"}', 'run_install {"id":"hermes"}', 'unlisten install-log']);
    expect(run.log).toEqual(['\n▶ 安装', 'a', '  ✓ 完成', '\n▶ 安装', 'b', '  ✓ 完成']);
    expect(end).toMatchObject({ phase: 'done', failed: [], position: 2, planCount: 2, stepsDone: 1, logLength: 6 });
  });

  it('waits for a subscription that is made asynchronously before the first call', async () => {
    const core = new FakeCore({ run_install: () => true });
    let inPlace!: () => void;
    const slowCore = {
      invoke: core.invoke.bind(core),
      listen: (channel: string, handler: (payload: unknown) => void) =>
        new Promise<() => void>((resolve) => (inPlace = () => resolve(core.listen(channel, handler)))),
    };
    const run = new InstallRun([plan('codex')], ['codex'], slowCore, manualFrames().schedule);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(core.trail).toEqual([]);
    inPlace();
    await run.finished;
    expect(core.trail).toEqual(['listen install-log', 'run_install {"id":"codex"}', 'unlisten install-log']);
  });

  it('marks a false answer and a failed call failed, goes on with the next tool, and logs the error text', async () => {
    const answers = [() => false, () => Promise.reject('安装任务异常:boom'), () => true];
    const core = new FakeCore({ run_install: () => answers.shift()!() });
    const run = new InstallRun([plan('claude-code'), plan('codex'), plan('openclaw')], [], core, manualFrames().schedule);
    const end = await run.finished;
    expect(end.phase).toBe('failed');
    expect(end.failed).toEqual(['claude-code', 'codex']);
    expect(run.log).toEqual(['出错了:安装任务异常:boom']);
    expect(core.trail.at(-1)).toBe('unlisten install-log');
  });

  it('fails at once without plans, naming every selected tool', async () => {
    const core = new FakeCore({});
    const run = new InstallRun([], ['hermes', 'codex'], core, manualFrames().schedule);
    const end = await run.finished;
    expect(end).toMatchObject({ phase: 'failed', failed: ['hermes', 'codex'] });
    expect(run.log).toEqual([noPlanLine]);
    expect(core.trail).toEqual(['listen install-log', 'unlisten install-log']);
  });

  it('counts only successful steps, ignores other kinds and malformed payloads, and shows nothing after the end', async () => {
    const core = new FakeCore({
      run_install: (_args, fake) => {
        fake.emit({ kind: 'step_start', index: 0, title: '准备运行环境(Node)' });
        fake.emit({ kind: 'step_end', index: 0, ok: true });
        fake.emit({ kind: 'step_start', index: 1, title: '安装 Codex' });
        fake.emit({ kind: 'step_end', index: 1, ok: false });
        fake.emit({ kind: 'log' });
        fake.emit('not an event');
        fake.emit({ kind: 'done', ok: false });
        return false;
      },
    });
    const run = new InstallRun([plan('codex', 2)], ['codex'], core, manualFrames().schedule);
    const end = await run.finished;
    core.emit({ kind: 'log', line: 'late' });
    expect(run.log).toEqual(['\n▶ 准备运行环境(Node)', '  ✓ 完成', '\n▶ 安装 Codex', '  ✗ 这一步没成功']);
    expect(end).toMatchObject({ stepsDone: 1, stepCount: 2, stepTitle: '安装 Codex', phase: 'failed' });
  });

  it('resets the finished steps for each tool', async () => {
    const answers: Array<(ok: boolean) => void> = [];
    const core = new FakeCore({ run_install: () => new Promise((resolve) => answers.push(resolve)) });
    const frames = manualFrames();
    const run = new InstallRun([plan('codex', 4), plan('openclaw', 2)], ['codex', 'openclaw'], core, frames.schedule);
    const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
    await settle();
    core.emit({ kind: 'step_end', index: 0, ok: true });
    core.emit({ kind: 'step_end', index: 1, ok: true });
    frames.frame();
    expect(run.snapshot).toMatchObject({ currentTool: 'codex', position: 1, stepsDone: 2, stepCount: 4 });
    answers[0](true);
    await settle();
    frames.frame();
    expect(run.snapshot).toMatchObject({ currentTool: 'openclaw', position: 2, stepsDone: 0, stepCount: 2 });
    answers[1](true);
    await run.finished;
  });

  it('publishes once a frame however many lines arrive, and keeps every line', async () => {
    const lines = Array.from({ length: 50_000 }, (_, index) => `line ${index}`);
    let answer!: (ok: boolean) => void;
    const core = new FakeCore({ run_install: () => new Promise((resolve) => (answer = resolve)) });
    const frames = manualFrames();
    const run = new InstallRun([plan('codex')], ['codex'], core, frames.schedule);
    let publications = 0;
    run.subscribe(() => publications++);
    await new Promise((resolve) => setTimeout(resolve, 0));
    for (const line of lines.slice(0, 30_000)) core.emit({ kind: 'log', line });
    expect(frames.pending).toBe(1);
    frames.frame();
    for (const line of lines.slice(30_000)) core.emit({ kind: 'log', line });
    frames.frame();
    expect(publications).toBe(2);
    expect(run.snapshot.logLength).toBe(50_000);
    expect(run.log).toEqual(lines);
    answer(true);
    await run.finished;
  });
});
