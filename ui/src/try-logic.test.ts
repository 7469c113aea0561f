import { describe, expect, it } from 'vitest';

import { deferredCalls, settle } from './testing/deferred';

import {
  applyThenTry,
  checkNetwork,
  closingBox,
  closingHeading,
  closingTone,
  canTryAgain,
  canTryCard,
  updatedToTry,
  cardStepLabel,
  changeLabel,
  modelVerdictText,
  retryable,
  waitedText,
  withModelListed,
  withoutVpnGuess,
  connectedRelays,
  nextStep,
  readTryAnswer,
  rowAction,
  rowDetail,
  rowText,
  rowTone,
  stillTryingNote,
  ToolTries,
  type TryAnswer,
  type TryRow,
} from './try-logic';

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

  it('shows the tool\'s own lines under a failed row only', () => {
    expect([undefined, { phase: 'trying' } as const, { phase: 'done', answer: works } as const].map(rowDetail)).toEqual(['', '', '']);
    expect(rowDetail({ phase: 'done', answer: { ...wrongModel, detail: '  503 无可用渠道\n' } })).toBe('503 无可用渠道');
    expect([undefined, { phase: 'done', answer: works } as const, { phase: 'done', answer: wrongModel } as const].map(rowTone)).toEqual([
      'trying',
      'works',
      'failed',
    ]);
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
    expect(closingHeading(box)).toBe('设置已经写好,正在试用每个工具…');
    expect(closingTone(box)).toBe('failed');
  });

  it.each([
    [{ codex: { phase: 'trying' } }, '设置已经写好,正在试用每个工具…', 'trying'],
    [{ codex: { phase: 'done', answer: works } }, '配好了!Codex 现在就能用上你选的模型。', 'works'],
    [{ codex: { phase: 'done', answer: wrongModel } }, '设置已经写好,可是还没有一个工具试用通过。', 'failed'],
  ] as [Record<string, TryRow>, string, string][])('heads the box by where the tries stand', (rows, heading, tone) => {
    const box = closingBox(['codex'], rows);
    expect(closingHeading(box)).toBe(heading);
    expect(closingTone(box)).toBe(tone);
  });

  it('names the tools still being tried', () => {
    const rows: Record<string, TryRow> = { 'claude-code': { phase: 'done', answer: works }, codex: { phase: 'trying' } };
    expect(stillTryingNote(['claude-code', 'codex', 'openclaw'], rows)).toBe('Codex、OpenClaw 还在试用…');
    expect(stillTryingNote(['claude-code'], rows)).toBeNull();
  });

  it('names the tool once, whether or not its sentence names it', () => {
    const unreachable: TryAnswer = {
      ok: false,
      kind: 'unreachable',
      text: 'Codex 连不上中转站,请先做一次网络检查,或关掉 VPN / 加速器再试。',
      detail: '',
    };
    const missing: TryAnswer = { ok: false, kind: 'not_installed', text: '这台电脑上没找到 OpenClaw,请先到「添加工具」里装好它。', detail: '' };
    const box = closingBox(['codex', 'openclaw', 'hermes'], {
      codex: { phase: 'done', answer: unreachable },
      openclaw: { phase: 'done', answer: missing },
      hermes: { phase: 'done', answer: { ...wrongModel } },
    });
    expect(box.lines.map((line) => [line.text, line.step])).toEqual([
      [unreachable.text, 'network'],
      [missing.text, 'add-tools'],
      [`Hermes:${wrongModel.text}`, 'model'],
    ]);
  });
});

describe('after 一键配好', () => {
  /** A view whose apply ends with the given status and configured tools. */
  function fakeView(status: string, configured: string[], order: string[]) {
    const view = {
      state: { status: 'fetched', configured: [] as string[] },
      async apply() {
        order.push('apply');
        view.state = { status, configured };
      },
    };
    return view;
  }

  it('tries each configured tool once the apply is done, the earlier rows cleared first', async () => {
    const order: string[] = [];
    const call = async (name: string, args: object) => {
      order.push(`${name} ${(args as { id: string }).id}`);
      return works;
    };
    const tries = new ToolTries(call, () => {});
    await tries.tryOne('hermes');
    order.length = 0;
    await applyThenTry(fakeView('done', ['claude-code', 'codex'], order), tries);
    expect(order).toEqual(['apply', 'try_tool claude-code', 'try_tool codex']);
    expect(Object.keys(tries.state)).toEqual(['claude-code', 'codex']);
  });

  it.each(['error', 'idle'])('tries nothing when the apply ends in %s', async (status) => {
    const order: string[] = [];
    const tries = new ToolTries(async () => works, () => {});
    await applyThenTry(fakeView(status, ['codex'], order), tries);
    expect(order).toEqual(['apply']);
    expect(tries.state).toEqual({});
  });

  it('tries nothing when the apply had nothing to do', async () => {
    const tries = new ToolTries(async () => works, () => {});
    const view = { state: { status: 'done', configured: ['codex'] }, apply: async () => {} };
    await applyThenTry(view, tries);
    expect(tries.state).toEqual({});
  });
});

describe('network check and connected tools', () => {
  it('asks for the diagnosis of the relay and gives its sentence, or why it failed', async () => {
    const asked: unknown[] = [];
    const message = '当前网络连不上服务器。你所在的网络可能有限制,请先打开加速工具(VPN),再回到这里重试。';
    const answer = await checkNetwork(async (name, args) => {
      asked.push([name, args]);
      return { direct_ok: false, working_proxy: null, status: 'need_vpn', message };
    }, 'https://relay.example');
    expect(asked).toEqual([['diagnose_connectivity', { baseUrl: 'https://relay.example' }]]);
    expect(answer).toBe(message);
    expect(await checkNetwork(async () => Promise.reject('未知命令'), 'x')).toBe('未知命令');
    expect(await checkNetwork(async () => ({ message: 3 }), 'x')).toBe('检测网络时出了点问题,请重试。');
  });

  it('reads the connected tools and skips anything else', () => {
    expect(
      connectedRelays([
        { id: 'codex', relay: 'https://a' },
        { id: 'openclaw', relay: '' },
        { id: 3, relay: 'x' },
        null,
        'codex',
        { id: 'codex', relay: 'https://b' },
      ]),
    ).toEqual({ codex: 'https://a' });
    expect(connectedRelays({ id: 'codex' })).toEqual({});
  });

  it.each([
    ['installed', { codex: 'https://a' }, true],
    ['installed', {}, false],
    ['not-installed', { codex: 'https://a' }, false],
    ['unknown', { codex: 'https://a' }, false],
  ] as const)('a card of a tool %s with relays %o has 试一下: %s', (state, relays, shown) => {
    expect(canTryCard({ id: 'codex', state }, relays)).toBe(shown);
  });

  it('tries each updated tool whose card can try it', () => {
    const tools = [
      { id: 'claude-code', state: 'installed' },
      { id: 'codex', state: 'installed' },
      { id: 'openclaw', state: 'not-installed' },
    ];
    expect(updatedToTry(['codex', 'claude-code', 'openclaw'], tools, { codex: 'https://a', openclaw: 'https://a' })).toEqual(['codex']);
    expect(updatedToTry([], tools, { codex: 'https://a' })).toEqual([]);
  });

  it('offers 试一下 again once a try worked, and not while one runs or after a failure', () => {
    expect([undefined, { phase: 'trying' } as const, { phase: 'done', answer: works } as const, { phase: 'done', answer: wrongModel } as const].map(canTryAgain)).toEqual([
      true,
      false,
      true,
      false,
    ]);
  });

  it('sends the key and the model to Connect models from a card', () => {
    expect((['key', 'model', 'network', 'add-tools'] as const).map(cardStepLabel)).toEqual([
      '去「连接模型」改密钥',
      '去「连接模型」换模型',
      '去做网络检查',
      '去「添加工具」',
    ]);
  });
});

describe('ToolTries', () => {
  it('tries every tool at once and fills each row as its answer comes', async () => {
    const core = pendingCore();
    const seen: Readonly<Record<string, TryRow>>[] = [];
    const tries = new ToolTries(core.call, (rows) => seen.push(rows), () => 7000);
    const all = tries.tryAll(['claude-code', 'codex']);
    expect(core.waiting.map((w) => w.id)).toEqual(['claude-code', 'codex']);
    expect(tries.state).toEqual({ 'claude-code': { phase: 'trying', since: 7000 }, codex: { phase: 'trying', since: 7000 } });
    core.waiting[1].resolve(wrongModel);
    await Promise.resolve();
    await Promise.resolve();
    expect(tries.state.codex).toEqual({ phase: 'done', answer: wrongModel });
    expect(tries.state['claude-code']).toEqual({ phase: 'trying', since: 7000 });
    core.waiting[0].reject('试用任务异常:boom');
    await all;
    expect(tries.state['claude-code']).toEqual({
      phase: 'done',
      answer: { ok: false, kind: 'other', text: '试用任务异常:boom', detail: '' },
    });
  });

  it('keeps only the answer of the latest try of a tool, and nothing after discard', async () => {
    const core = pendingCore();
    const tries = new ToolTries(core.call, () => {}, () => 7000);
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
    expect(tries.state.openclaw).toEqual({ phase: 'trying', since: 7000 });
  });
});

describe('stopping a try', () => {
  const stopped: TryAnswer = {
    ok: false,
    kind: 'stopped',
    text: 'Codex 的试用已经停止,写好的设置没有改动;想再试就点「重试」。',
    detail: '',
  };
  const failed = (answer: TryAnswer): TryRow => ({ phase: 'done', answer });

  it.each<[string, TryRow | undefined, boolean, boolean, ReturnType<typeof rowAction>]>([
    ['running', { phase: 'trying', since: 1 }, true, true, { act: 'stop', label: '停止', disabled: false }],
    ['stop asked', { phase: 'trying', since: 1, stopping: true }, true, true, { act: 'stop', label: '正在停止…', disabled: true }],
    ['running where nothing can stop it', { phase: 'trying', since: 1 }, false, true, null],
    ['not started', undefined, true, true, null],
    ['worked', failed(works), true, true, null],
    ['stopped', failed(stopped), true, true, { act: 'retry', label: '重试' }],
    ['wrong model', failed(wrongModel), true, true, { act: 'change', step: 'model', label: '换模型' }],
    ['wrong model where nothing can change it', failed(wrongModel), true, false, null],
  ])('offers the one button of a row: %s', (_, row, canStop, canChange, action) => {
    expect(rowAction(row, canStop, canChange)).toEqual(action);
  });

  it('reads the stopped verdict as its own kind, to be tried again, shown without the lines it was cut short in', () => {
    expect(readTryAnswer(stopped)).toEqual(stopped);
    expect(retryable('stopped')).toBe(true);
    expect(nextStep('stopped')).toBeNull();
    const cut = failed({ ...stopped, detail: 'Reading additional input from stdin...' });
    expect(rowTone(cut)).toBe('stopped');
    expect(rowDetail(cut)).toBe('');
    expect(rowText(cut)).toBe(stopped.text);
  });

  it('asks the core to stop the tool, shows 正在停止… and then the stopped verdict', async () => {
    const core = deferredCalls();
    const tries = new ToolTries(core.call, () => {}, () => 7000);
    const trying = tries.tryOne('codex');
    void tries.stop('codex');
    void tries.stop('codex');
    expect(core.calls.map(({ name, args }) => [name, args])).toEqual([
      ['try_tool', { id: 'codex' }],
      ['cancel_try', { id: 'codex' }],
    ]);
    expect(tries.state.codex).toEqual({ phase: 'trying', since: 7000, stopping: true });
    core.calls[1].resolve(null);
    core.calls[0].resolve(stopped);
    await trying;
    expect(tries.state.codex).toEqual({ phase: 'done', answer: stopped });
  });

  it('gives the row its 停止 back when the stop could not be asked for, and stops nothing not running', async () => {
    const core = deferredCalls();
    const tries = new ToolTries(core.call, () => {}, () => 7000);
    await tries.stop('codex');
    expect(core.calls).toEqual([]);
    void tries.tryOne('codex');
    const stopping = tries.stop('codex');
    core.calls[1].reject('停止试用失败:boom');
    await stopping;
    expect(tries.state.codex).toEqual({ phase: 'trying', since: 7000, stopping: false });
    await settle();
  });
});

describe('verdicts that need a change', () => {
  it.each([
    ['works', true],
    ['key', false],
    ['model', false],
    ['unreachable', true],
    ['login', true],
    ['too_old', true],
    ['not_installed', true],
    ['timeout', true],
    ['other', true],
  ] as const)('a %s verdict offers 重试: %s', (kind, offered) => {
    expect(retryable(kind)).toBe(offered);
  });

  it('offers the change itself in place of 重试', () => {
    expect((['key', 'model'] as const).map(changeLabel)).toEqual(['改密钥', '换模型']);
  });

  it('says the relay cannot serve a model it lists to this tool', () => {
    const model = { phase: 'done', answer: wrongModel } as const;
    expect(withModelListed(model, 'claude-code', 'gpt-5-codex', ['claude-sonnet-4-5', 'gpt-5-codex'])).toEqual({
      phase: 'done',
      answer: { ...wrongModel, text: modelVerdictText('claude-code', 'gpt-5-codex') },
    });
    expect(modelVerdictText('claude-code', 'gpt-5-codex')).toBe(
      '这个中转站列出了 gpt-5-codex,却没法把它提供给 Claude Code(没有给这个工具用的通道)。请在第三步换一个模型,再点「一键配好」。',
    );
    // A model the relay does not list keeps the core's words; other verdicts too.
    expect(withModelListed(model, 'claude-code', 'gone', ['gpt-5-codex'])).toBe(model);
    const works = { phase: 'done', answer: { ok: true, kind: 'works', text: '', detail: '' } } as const;
    expect(withModelListed(works, 'codex', 'gpt-5-codex', ['gpt-5-codex'])).toBe(works);
  });

  it.each([
    [{ phase: 'trying', since: 1000 }, 1500, ''],
    [{ phase: 'trying', since: 1000 }, 2000, '已等 1 秒'],
    [{ phase: 'trying', since: 1000 }, 91_999, '已等 90 秒'],
    [{ phase: 'trying' }, 91_999, ''],
    [undefined, 5000, ''],
  ] as const)('a try %o at %d shows "%s"', (row, now, text) => {
    expect(waitedText(row, now)).toBe(text);
  });
});

describe('a relay the tool could not reach', () => {
  it('leaves the VPN to the network check', () => {
    const text = 'Codex 连不上中转站,请先做一次网络检查,或关掉 VPN / 加速器再试。';
    expect(withoutVpnGuess(text)).toBe('Codex 连不上中转站,请先做一次网络检查。');
    expect(readTryAnswer({ ok: false, kind: 'unreachable', text, detail: '' }).text).toBe('Codex 连不上中转站,请先做一次网络检查。');
    // Other verdicts, and other words, stay as the core wrote them.
    expect(readTryAnswer({ ok: false, kind: 'other', text, detail: '' }).text).toBe(text);
    expect(withoutVpnGuess('连不上。')).toBe('连不上。');
  });
});
