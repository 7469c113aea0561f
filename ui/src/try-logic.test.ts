import { describe, expect, it } from 'vitest';

import { closingBox, nextStep, readTryAnswer, rowText, ToolTries, type TryAnswer, type TryRow } from './try-logic';

const works: TryAnswer = { ok: true, kind: 'works', text: 'Codex 能用了,它已经通过中转站回了一句话。', detail: 'hi' };
const wrongModel: TryAnswer = {
  ok: false,
  kind: 'model',
  text: '中转站上没有这个模型,请回到第三步换一个模型,再点「一键配好」。',
  detail: '503 无可用渠道',
};

/** A core whose answers the test hands out one by one. */
function pendingCore() {
  const waiting: { id: string; resolve: (v: unknown) => void; reject: (e: unknown) => void }[] = [];
  const call = (name: string, args: object) => {
    expect(name).toBe('try_tool');
    return new Promise((resolve, reject) => waiting.push({ id: (args as { id: string }).id, resolve, reject }));
  };
  return { call, waiting };
}

describe('try answers', () => {
  it('reads the core answer and refuses any other shape', () => {
    expect(readTryAnswer(works)).toEqual(works);
    for (const bad of [null, 'works', { ...works, kind: 'great' }, { ...works, ok: 'yes' }, { kind: 'works' }]) {
      expect(readTryAnswer(bad).kind).toBe('other');
    }
  });

  it.each([
    ['key', 'key'],
    ['model', 'model'],
    ['unreachable', 'network'],
    ['too_old', 'add-tools'],
    ['not_installed', 'add-tools'],
    ['timeout', null],
    ['login', null],
    ['other', null],
  ] as const)('after %s the next step is %s', (kind, step) => {
    expect(nextStep(kind)).toBe(step);
  });

  it('shows trying, then works or the reason', () => {
    expect(rowText(undefined)).toBe('正在试用…');
    expect(rowText({ phase: 'trying' })).toBe('正在试用…');
    expect(rowText({ phase: 'done', answer: works })).toBe('能用了');
    expect(rowText({ phase: 'done', answer: wrongModel })).toBe(wrongModel.text);
  });
});

describe('closing box', () => {
  it('says 配好了 only for the tools that answered and names the next step of the others', () => {
    const rows: Record<string, TryRow> = {
      'claude-code': { phase: 'done', answer: works },
      codex: { phase: 'done', answer: wrongModel },
    };
    expect(closingBox(['claude-code', 'codex'], rows)).toEqual({
      title: '配好了!Claude Code 现在就能用上你选的模型。',
      lines: [{ id: 'codex', text: `Codex:${wrongModel.text}`, step: 'model' }],
      pending: false,
    });
  });

  it('has no 配好了 when no tool answered, and waits for running tries', () => {
    const box = closingBox(['codex', 'openclaw'], { codex: { phase: 'done', answer: wrongModel } });
    expect(box.title).toBeNull();
    expect(box.pending).toBe(true);
  });
});

describe('ToolTries', () => {
  it('tries every tool at once and fills each row as its answer comes', async () => {
    const core = pendingCore();
    const seen: Readonly<Record<string, TryRow>>[] = [];
    const tries = new ToolTries(core.call, (rows) => seen.push(rows));
    const all = tries.tryAll(['claude-code', 'codex']);
    expect(core.waiting.map((w) => w.id)).toEqual(['claude-code', 'codex']);
    expect(tries.state).toEqual({ 'claude-code': { phase: 'trying' }, codex: { phase: 'trying' } });
    core.waiting[1].resolve(wrongModel);
    await Promise.resolve();
    await Promise.resolve();
    expect(tries.state.codex).toEqual({ phase: 'done', answer: wrongModel });
    expect(tries.state['claude-code']).toEqual({ phase: 'trying' });
    core.waiting[0].reject('试用任务异常:boom');
    await all;
    expect(tries.state['claude-code']).toEqual({
      phase: 'done',
      answer: { ok: false, kind: 'other', text: '试用任务异常:boom', detail: '' },
    });
  });

  it('keeps only the answer of the latest try of a tool, and nothing after discard', async () => {
    const core = pendingCore();
    const tries = new ToolTries(core.call, () => {});
    const first = tries.tryOne('codex');
    const retry = tries.tryOne('codex');
    core.waiting[1].resolve(works);
    await retry;
    core.waiting[0].resolve(wrongModel);
    await first;
    expect(tries.state.codex).toEqual({ phase: 'done', answer: works });

    const again = tries.tryOne('openclaw');
    tries.discard();
    core.waiting[2].resolve(works);
    await again;
    expect(tries.state.openclaw).toEqual({ phase: 'trying' });
  });
});
