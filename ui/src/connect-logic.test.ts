import { describe, expect, it, vi } from 'vitest';
import { builtInTools, relayBaseUrl, relayChoices } from './constants';
import { relayRoot } from './relay-root';
import {
  addressNote,
  addressRoot,
  applyButtonText,
  applyFailureLines,
  applyInOrder,
  canApply,
  canFetch,
  ConnectModel,
  doneNotes,
  doneText,
  fetchButtonText,
  initialConnectState,
  keyHint,
  keyHintParts,
  configuredRelayLines,
  isRepeatClick,
  readConfiguredRelays,
  relayLabel,
  modelCountText,
  readModels,
  showsModelSteps,
  toggled,
  toolHold,
  toolsToApply,
  connectFailureCause,
  fetchErrorHelp,
  fetchErrorText,
  fetchFailure,
  resumedConnectState,
  resumeText,
  rowMark,
  showsDone,
  type ApplyReport,
  type ConnectState,
  type ReportLine,
} from './connect-logic';
import { deferredCalls, settle } from './testing/deferred';
import type { ToolEntry, ToolState } from './types';

const [maker, custom] = relayChoices;

/** The built-in tools with the given states and client flags. */
function toolsWith(states: Record<string, ToolState | 'client'>): ToolEntry[] {
  return builtInTools.map((tool) => {
    const state = states[tool.id];
    if (state === 'client') return { ...tool, state: 'not-installed', clientInstalled: true };
    return { ...tool, state: state ?? 'not-installed' };
  });
}

const allInstalled = toolsWith({ 'claude-code': 'installed', codex: 'installed', openclaw: 'installed', hermes: 'installed' });

function model(tools: ToolEntry[] = allInstalled) {
  const { calls, call } = deferredCalls();
  const states: ConnectState[] = [];
  const view = new ConnectModel(tools, call, (state) => states.push(state));
  return { view, calls, states };
}

describe('relay address', () => {
  it('is the maker relay by default and the typed address for the custom choice', () => {
    const state = initialConnectState(allInstalled);
    expect(state.choice.id).toBe('velnor');
    expect(addressRoot(state)).toEqual({ ok: true, root: relayBaseUrl });
    expect(addressRoot({ ...state, choice: custom, customAddress: ' mine.example/v1// ' })).toEqual({
      ok: true,
      root: 'https://mine.example',
    });
    // The maker relay is used whatever was typed for the custom one.
    expect(addressRoot({ ...state, customAddress: 'ftp://x' })).toEqual({ ok: true, root: relayBaseUrl });
  });

  const idle = initialConnectState(allInstalled);
  it.each<[string, Partial<ConnectState>, ReturnType<typeof addressNote>]>([
    ['the maker relay', { customAddress: 'mine.example' }, null],
    ['an address used as typed', { choice: custom, customAddress: 'https://mine.example' }, null],
    ['an address used as typed but for blanks', { choice: custom, customAddress: '\u3000https://mine.example ' }, null],
    ['no scheme', { choice: custom, customAddress: 'mine.example' }, { kind: 'root', text: '实际使用的地址:https://mine.example' }],
    ['/v1 at the end', { choice: custom, customAddress: 'http://127.0.0.1:8080/v1/' }, { kind: 'root', text: '实际使用的地址:http://127.0.0.1:8080' }],
    ['another scheme', { choice: custom, customAddress: 'ftp://mine.example' }, { kind: 'refused', text: '中转站地址只能用 http:// 或 https:// 开头。' }],
    ['a blank inside', { choice: custom, customAddress: 'https://mine .example' }, { kind: 'refused', text: '这个中转站地址看起来不对,请检查一下。' }],
    ['no host', { choice: custom, customAddress: 'https:///v1' }, { kind: 'refused', text: '这个中转站地址看起来不对,请检查一下。' }],
    ['an empty field before a key is in', { choice: custom, customAddress: ' ', key: ' ' }, null],
    ['an empty field once a key is in', { choice: custom, customAddress: ' ', key: 'sk-1' }, { kind: 'refused', text: '请先填入中转站地址。' }],
  ])('under the field, %s', (_, change, note) => {
    expect(addressNote({ ...idle, ...change })).toEqual(note);
  });
});

describe('fetch button', () => {
  const ready = { ...initialConnectState(allInstalled), key: 'sk-1' };
  it.each<[string, Partial<ConnectState>, boolean]>([
    ['key and maker relay', {}, true],
    ['key of spaces only', { key: '   ' }, false],
    ['custom choice with an empty address', { choice: custom, customAddress: '' }, false],
    ['custom choice with an address of slashes', { choice: custom, customAddress: ' // ' }, false],
    ['custom choice with an address', { choice: custom, customAddress: 'https://mine.example' }, true],
    ['custom choice with an address without scheme', { choice: custom, customAddress: 'mine.example/v1' }, true],
    ['custom choice with another scheme', { choice: custom, customAddress: 'ftp://mine.example' }, false],
    ['custom choice with a blank inside', { choice: custom, customAddress: 'https://mine .example' }, false],
    ['while fetching', { status: 'fetching' }, false],
    ['after an error', { status: 'error' }, true],
  ])('%s: enabled %s', (_, change, enabled) => {
    expect(canFetch({ ...ready, ...change })).toBe(enabled);
  });

  it('reads as the status says', () => {
    expect(fetchButtonText('idle')).toBe('获取模型');
    expect(fetchButtonText('fetching')).toBe('正在获取…');
  });

  it('has a hint naming the relay, or only the privacy line for the custom choice', () => {
    expect(keyHint(maker)).toBe('还没有密钥?在Qelvo的中转站注册后即可获取。密钥只保存在你自己电脑上,不会上传。');
    expect(keyHint(custom)).toBe('密钥只保存在你自己电脑上,不会上传。');
  });
});

describe('tool ticks', () => {
  it.each<[string, Record<string, ToolState | 'client'>, string[]]>([
    ['installed tools, in the built-in order', { hermes: 'installed', codex: 'installed' }, ['codex', 'hermes']],
    ['a client-only tool counts as installed', { openclaw: 'client' }, ['openclaw']],
    ['detection not in yet: nothing', { 'claude-code': 'unknown', codex: 'unknown' }, []],
  ])('start with %s', (_, states, expected) => {
    expect(initialConnectState(toolsWith(states)).selection).toEqual(expected);
  });

  it('adds a re-ticked tool at the end', () => {
    const once = toggled(['claude-code', 'codex', 'hermes'], 'claude-code');
    expect(once).toEqual(['codex', 'hermes']);
    expect(toggled(once, 'claude-code')).toEqual(['codex', 'hermes', 'claude-code']);
  });

  const fetched: ConnectState = { ...initialConnectState(allInstalled), key: 'sk-1', status: 'fetched', model: 'm1' };
  it.each<[string, Partial<ConnectState>, string[], boolean]>([
    ['everything ticked, a model chosen', {}, ['claude-code', 'codex', 'openclaw', 'hermes'], true],
    ['no model: OpenClaw is left out', { model: '' }, ['claude-code', 'codex', 'hermes'], true],
    ['a blank model is none', { model: '  ' }, ['claude-code', 'codex', 'hermes'], true],
    ['only OpenClaw ticked, no model', { model: '', selection: ['openclaw'] }, [], false],
    ['only OpenClaw ticked, a model chosen', { selection: ['openclaw'] }, ['openclaw'], true],
    ['nothing ticked', { selection: [] }, [], false],
    ['while applying', { status: 'applying' }, ['claude-code', 'codex', 'openclaw', 'hermes'], false],
    ['the address edited into a refused one', { choice: custom, customAddress: 'ftp://x' }, ['claude-code', 'codex', 'openclaw', 'hermes'], false],
  ])('%s: sends %j, apply enabled %s', (_, change, sent, enabled) => {
    const state = { ...fetched, ...change };
    expect(toolsToApply(state)).toEqual(sent);
    expect(canApply(state)).toBe(enabled);
  });

  it.each<[string, string, string | null]>([
    ['openclaw', '', '必须选定一个模型才能用;上面还没有可选的模型,这次先不配置它。'],
    ['openclaw', 'm1', null],
    ['claude-code', '', null],
    ['codex', '', null],
    ['hermes', '', null],
  ])('the %s row with model %j holds: %j', (id, chosen, hold) => {
    expect(toolHold({ ...fetched, model: chosen }, id)).toBe(hold);
  });
});

describe('texts', () => {
  it('counts models, tools and names the configured tools', () => {
    expect(modelCountText(0)).toBe('共 0 个可用模型。不确定就用默认的,通常是最好的那个。');
    expect(applyButtonText(4, 'fetched')).toBe('一键配好（4 个工具）');
    expect(applyButtonText(4, 'applying')).toBe('正在配置…');
    expect(doneText(['codex', 'claude-code'])).toBe('配好了!Codex、Claude Code 现在就能用上你选的模型。');
  });

  const failure = { id: 'codex', text: '写配置失败:config shape error: codex model_providers 不是 table' };
  const codexFailed = { tone: 'failed', text: 'Codex 没配好:写配置失败:config shape error: codex model_providers 不是 table' } as const;
  it.each<[string, ApplyReport, ReportLine[]]>([
    ['the first tool fails', { done: [], failed: failure, notTried: ['hermes'], skipped: [] }, [
      codexFailed,
      { tone: 'left', text: 'Hermes 还没有配置:前一个工具出错后就停下了。' },
    ]],
    ['the last tool fails', { done: ['claude-code', 'openclaw'], failed: failure, notTried: [], skipped: [] }, [
      { tone: 'done', text: 'Claude Code、OpenClaw 已经配好,现在就能用上你选的模型。' },
      codexFailed,
    ]],
    ['one in the middle fails, OpenClaw left out', { done: ['claude-code'], failed: failure, notTried: ['hermes'], skipped: ['openclaw'] }, [
      { tone: 'done', text: 'Claude Code 已经配好,现在就能用上你选的模型。' },
      codexFailed,
      { tone: 'left', text: 'Hermes 还没有配置:前一个工具出错后就停下了。' },
      { tone: 'left', text: 'OpenClaw 这次没有配置:必须选定一个模型才能用。' },
    ]],
    ['nothing failed', { done: ['codex'], notTried: [], skipped: [] }, []],
  ])('a failed apply where %s tells each tool', (_, report, lines) => {
    expect(applyFailureLines(report)).toEqual(lines);
  });

  it.each<[string, ApplyReport | null, string[]]>([
    ['no apply yet', null, []],
    ['all ticked tools configured', { done: ['codex'], notTried: [], skipped: [] }, []],
    ['OpenClaw left out', { done: ['codex'], notTried: [], skipped: ['openclaw'] }, ['OpenClaw 这次没有配置:必须选定一个模型才能用。']],
  ])('the done box after %s adds %j', (_, report, notes) => {
    expect(doneNotes(report)).toEqual(notes);
  });

  it.each<[ConnectState['status'], boolean]>([
    ['idle', false],
    ['fetching', false],
    ['fetched', true],
    ['applying', true],
    ['done', true],
    ['error', false],
  ])('model steps in status %s: %s', (status, shown) => {
    expect(showsModelSteps(status)).toBe(shown);
  });
});

describe('reading the model list', () => {
  it('keeps objects with a string id, naming them by id when no display name is given', () => {
    expect(
      readModels([{ id: 'a', display_name: 'A' }, { id: 'b', display_name: 7 }, { id: 3 }, 'c', null, { id: 'a' }]),
    ).toEqual([
      { id: 'a', display_name: 'A' },
      { id: 'b', display_name: 'b' },
      { id: 'a', display_name: 'a' },
    ]);
    expect(readModels({ data: [] })).toEqual([]);
  });

  it('skips blank ids and shows the id for a blank name', () => {
    expect(readModels([{ id: '' }, { id: ' \t', display_name: '默认' }, { id: 'm1', display_name: ' ' }])).toEqual([
      { id: 'm1', display_name: 'm1' },
    ]);
  });
});

describe('fetching models', () => {
  it('sends the trimmed address and key and picks the first model', async () => {
    const console_ = vi.spyOn(console, 'log');
    const { view, calls } = model();
    view.chooseRelay(custom);
    view.setCustomAddress('  https://mine.example/// ');
    view.setKey('  sk-secret \n');
    const pending = view.fetchModels();
    expect(view.state.status).toBe('fetching');
    expect(calls[0]).toMatchObject({ name: 'fetch_models', args: { baseUrl: 'https://mine.example///', apiKey: 'sk-secret' } });
    calls[0].resolve([{ id: 'm1', display_name: 'One' }, { id: 'm2', display_name: 'Two' }]);
    await pending;
    expect(view.state).toMatchObject({ status: 'fetched', model: 'm1' });
    expect(view.state.models).toHaveLength(2);
    expect(console_).not.toHaveBeenCalled();
  });

  it('shows the failure text and hides the model steps until the next fetch', async () => {
    const { view, calls } = model();
    view.setKey('sk-1');
    const first = view.fetchModels();
    calls[0].resolve([{ id: 'm1', display_name: 'm1' }]);
    await first;
    const second = view.fetchModels();
    calls[1].reject('没拿到模型列表,请确认密钥是否有效。');
    await second;
    expect(view.state).toMatchObject({ status: 'error', error: '没拿到模型列表,请确认密钥是否有效。' });
    expect(showsModelSteps(view.state.status)).toBe(false);
  });

  it.each([
    ['mine.example/v1', 'https://mine.example'],
    ['http://127.0.0.1:28434/api/v1/', 'http://127.0.0.1:28434/api'],
    // Taken twice, this root would lose its own "/v1".
    ['http://h/v1/v1', 'http://h/v1'],
  ])('sends %j as given, whose root is the one shown', async (typed, root) => {
    const { view, calls } = model();
    view.chooseRelay(custom);
    view.setCustomAddress(typed);
    view.setKey('sk-1');
    void view.fetchModels();
    expect(calls.map((call) => call.args.baseUrl)).toEqual([typed]);
    expect(relayRoot(String(calls[0].args.baseUrl))).toEqual({ ok: true, root });
    expect(addressNote(view.state)?.text).toBe(`实际使用的地址:${root}`);
  });

  it.each(['ftp://mine.example', 'https://', 'https://mine .example'])('makes no call for %j', async (typed) => {
    const { view, calls } = model();
    view.chooseRelay(custom);
    view.setCustomAddress(typed);
    view.setKey('sk-1');
    await view.fetchModels();
    expect(calls).toHaveLength(0);
    expect(view.state.status).toBe('idle');
  });

  it('does nothing without a key', async () => {
    const { view, calls } = model();
    view.setKey('   ');
    await view.fetchModels();
    expect(calls).toHaveLength(0);
    expect(view.state.status).toBe('idle');
  });

  it('drops an answer that arrives after another relay was chosen', async () => {
    const { view, calls } = model();
    view.setKey('sk-1');
    const pending = view.fetchModels();
    view.chooseRelay(custom);
    calls[0].resolve([{ id: 'm1', display_name: 'm1' }]);
    await pending;
    expect(view.state).toMatchObject({ status: 'idle', models: [], model: '' });
  });

  it('clears the models when the relay changes, keeping the key and the address', async () => {
    const { view, calls } = model();
    view.setKey('sk-1');
    view.setCustomAddress('https://mine.example');
    const pending = view.fetchModels();
    calls[0].resolve([{ id: 'm1', display_name: 'm1' }]);
    await pending;
    view.chooseRelay(custom);
    expect(view.state).toMatchObject({ status: 'idle', models: [], model: '', key: 'sk-1', customAddress: 'https://mine.example' });
  });

  it('changes nothing after the view was left', async () => {
    const { view, calls, states } = model();
    view.setKey('sk-1');
    const pending = view.fetchModels();
    const seen = states.length;
    view.discard();
    calls[0].resolve([{ id: 'm1', display_name: 'm1' }]);
    await pending;
    expect(states).toHaveLength(seen);
  });
});

describe('applying', () => {
  async function fetched(answer: unknown, tools = allInstalled) {
    const setup = model(tools);
    setup.view.setKey(' sk-1 ');
    const pending = setup.view.fetchModels();
    setup.calls[0].resolve(answer);
    await pending;
    setup.calls.length = 0;
    return setup;
  }

  it('calls one tool after the other, each waiting for the one before', async () => {
    const { view, calls } = await fetched([{ id: 'm1', display_name: 'm1' }, { id: 'm2', display_name: 'm2' }]);
    view.chooseModel('m2');
    view.toggleTool('claude-code');
    view.toggleTool('claude-code');
    const pending = view.apply();
    expect(view.state.status).toBe('applying');
    for (const id of ['codex', 'openclaw', 'hermes', 'claude-code']) {
      await settle();
      expect(calls).toHaveLength(1);
      expect(calls[0]).toMatchObject({ name: 'apply_relay', args: { id, baseUrl: relayBaseUrl, apiKey: 'sk-1', model: 'm2' } });
      calls.shift()!.resolve(null);
    }
    await pending;
    expect(view.state).toMatchObject({ status: 'done', configured: ['codex', 'openclaw', 'hermes', 'claude-code'] });
  });

  it('sends model null after an empty model list, and never OpenClaw', async () => {
    const { view, calls } = await fetched([]);
    expect(view.state).toMatchObject({ status: 'fetched', models: [], model: '' });
    const pending = view.apply();
    const sent: unknown[] = [];
    for (let i = 0; i < 3; i++) {
      await settle();
      sent.push(calls[i].args);
      calls[i].resolve(null);
    }
    await pending;
    expect(sent).toEqual(
      ['claude-code', 'codex', 'hermes'].map((id) => ({ id, baseUrl: relayBaseUrl, apiKey: 'sk-1', model: null })),
    );
    expect(calls).toHaveLength(3);
    expect(view.state).toMatchObject({
      status: 'done',
      configured: ['claude-code', 'codex', 'hermes'],
      report: { done: ['claude-code', 'codex', 'hermes'], notTried: [], skipped: ['openclaw'] },
    });
    expect(doneText(view.state.configured)).toBe('配好了!Claude Code、Codex、Hermes 现在就能用上你选的模型。');
  });

  it('makes no call when only OpenClaw is ticked and there is no model', async () => {
    const { view, calls } = await fetched([], toolsWith({ openclaw: 'installed' }));
    await view.apply();
    expect(calls).toHaveLength(0);
    expect(view.state.status).toBe('fetched');
  });

  it('makes no call when the address was edited into a refused one', async () => {
    const { view, calls } = await fetched([{ id: 'm1', display_name: 'm1' }]);
    view.chooseRelay(custom);
    view.setCustomAddress('https://mine.example');
    const refetch = view.fetchModels();
    calls.shift()!.resolve([{ id: 'm1', display_name: 'm1' }]);
    await refetch;
    view.setCustomAddress('ftp://mine.example');
    await view.apply();
    expect(calls).toHaveLength(0);
    // The models were fetched from the address before: back to 获取模型.
    expect(view.state.status).toBe('idle');
    expect(view.state.models).toEqual([]);
  });

  it('stops at the first failure and keeps the marks of the earlier complete apply', async () => {
    const three = toolsWith({ 'claude-code': 'installed', codex: 'installed', hermes: 'installed' });
    const { view, calls } = await fetched([{ id: 'm1', display_name: 'm1' }], three);
    view.toggleTool('hermes');
    const first = view.apply();
    await settle();
    calls.shift()!.resolve(null);
    await settle();
    calls.shift()!.resolve(null);
    await first;
    expect(view.state.configured).toEqual(['claude-code', 'codex']);

    view.toggleTool('hermes');
    const second = view.apply();
    await settle();
    calls.shift()!.resolve(null);
    await settle();
    calls.shift()!.reject('写配置失败:config shape error: codex model_providers 不是 table');
    await second;
    expect(calls).toHaveLength(0);
    expect(view.state).toMatchObject({
      status: 'error',
      error: '写配置失败:config shape error: codex model_providers 不是 table',
      configured: ['claude-code', 'codex'],
      report: {
        done: ['claude-code'],
        failed: { id: 'codex', text: '写配置失败:config shape error: codex model_providers 不是 table' },
        notTried: ['hermes'],
        skipped: [],
      },
    });
    // A new fetch starts afresh.
    const refetch = view.fetchModels();
    expect(view.state.report).toBeNull();
    calls.shift()!.resolve([{ id: 'm1', display_name: 'm1' }]);
    await refetch;
  });

  it('reads the key at the moment of the apply', async () => {
    const { view, calls } = await fetched([{ id: 'm1', display_name: 'm1' }], toolsWith({ codex: 'installed' }));
    view.setKey('sk-2');
    const pending = view.apply();
    await settle();
    expect(calls[0].args.apiKey).toBe('sk-2');
    calls[0].resolve(null);
    await pending;
  });

  it('stops the sequence at the first failing id', async () => {
    const applied: string[] = [];
    const outcome = await applyInOrder(['a', 'b', 'c'], async (id) => {
      applied.push(id);
      if (id === 'b') throw new Error('no');
    });
    expect(applied).toEqual(['a', 'b']);
    expect(outcome).toEqual({ done: ['a'], failed: { id: 'b', text: 'no' }, notTried: ['c'] });
    expect(await applyInOrder(['a', 'b'], async () => null)).toEqual({ done: ['a', 'b'], notTried: [] });
  });
});

describe('key hint link', () => {
  it('makes the first sentence a link to the maker relay site, the same words as before', () => {
    const parts = keyHintParts(maker);
    expect(parts).toEqual({
      link: { text: '还没有密钥?在Qelvo的中转站注册后即可获取', url: relayBaseUrl },
      rest: '。密钥只保存在你自己电脑上,不会上传。',
    });
    expect(parts.link!.text + parts.rest).toBe(keyHint(maker));
  });

  it('has no link for an address of your own', () => {
    expect(keyHintParts(custom)).toEqual({ link: null, rest: keyHint(custom) });
  });
});

describe('configured relays', () => {
  const root = relayRoot(relayBaseUrl);

  it('reads the answer, skipping what is not a tool and its relay', () => {
    expect(readConfiguredRelays([{ id: 'codex', relay: 'http://x' }, { id: 'hermes' }, 'x', null, { id: 1, relay: 'y' }, { id: 'a', relay: '' }])).toEqual([
      { id: 'codex', relay: 'http://x' },
    ]);
    expect(readConfiguredRelays({})).toEqual([]);
  });

  it('names the maker relay by its name and any other by its address, in the built-in order', () => {
    expect(root.ok).toBe(true);
    const lines = configuredRelayLines([
      { id: 'openclaw', relay: 'https://other.example' },
      { id: 'claude-code', relay: root.ok ? root.root : '' },
      { id: 'not-a-tool', relay: 'https://x' },
    ]);
    expect(lines).toEqual(['Claude Code · Qelvo的中转站', 'OpenClaw · https://other.example']);
    expect(relayLabel('https://other.example')).toBe('https://other.example');
  });
});

describe('one apply at a time', () => {
  it('takes the second click of a double click for the first', () => {
    expect([0, 1, 2, 3].map(isRepeatClick)).toEqual([false, false, true, true]);
  });

  it('ignores an apply while one is under way', async () => {
    const setup = model(allInstalled);
    setup.view.setKey('sk-1');
    const fetching = setup.view.fetchModels();
    setup.calls[0].resolve([{ id: 'm', display_name: 'm' }]);
    await fetching;
    setup.calls.length = 0;
    const first = setup.view.apply();
    const second = setup.view.apply();
    await settle();
    expect(setup.calls).toHaveLength(1);
    while (setup.calls.length > 0) {
      setup.calls.shift()!.resolve(null);
      await settle();
    }
    await Promise.all([first, second]);
    expect(setup.view.state.status).toBe('done');
  });
});

describe('what the view claims', () => {
  async function applied(models = [{ id: 'm1', display_name: 'm1' }, { id: 'm2', display_name: 'm2' }]) {
    const setup = model(toolsWith({ codex: 'installed', hermes: 'installed' }));
    setup.view.chooseRelay(custom);
    setup.view.setCustomAddress('https://mine.example');
    setup.view.setKey('sk-1');
    const fetching = setup.view.fetchModels();
    setup.calls.shift()!.resolve(models);
    await fetching;
    const applying = setup.view.apply();
    setup.calls.shift()!.resolve(null);
    await settle();
    setup.calls.shift()!.resolve(null);
    await applying;
    return setup;
  }

  it.each<[string, (view: ConnectModel) => void]>([
    ['the address', (view) => view.setCustomAddress('https://other.example')],
    ['the key', (view) => view.setKey('sk-2')],
  ])('sends the user back to 获取模型 when %s changes after the models came', async (_, change) => {
    const { view, calls } = await applied();
    expect(view.state.status).toBe('done');
    change(view);
    expect(view.state).toMatchObject({ status: 'idle', models: [], model: '' });
    expect(canApply(view.state)).toBe(true);
    expect(showsModelSteps(view.state.status)).toBe(false);
    expect(showsDone(view.state)).toBe(false);
    // Nothing is written until the models are fetched again from the new address.
    expect(calls).toHaveLength(0);
  });

  it('keeps what was fetched when only blanks or slashes around the same relay change', async () => {
    const { view } = await applied();
    view.setCustomAddress(' https://mine.example/// ');
    view.setKey(' sk-1 ');
    expect(view.state).toMatchObject({ status: 'done', model: 'm1' });
    expect(showsDone(view.state)).toBe(true);
  });

  it('drops the answer of a fetch whose address changed meanwhile', async () => {
    const { view, calls } = model();
    view.chooseRelay(custom);
    view.setCustomAddress('https://mine.example');
    view.setKey('sk-1');
    const fetching = view.fetchModels();
    view.setCustomAddress('https://other.example');
    calls.shift()!.resolve([{ id: 'm1', display_name: 'm1' }]);
    await fetching;
    expect(view.state).toMatchObject({ status: 'idle', models: [] });
  });

  it('takes back 配好了 when another model is chosen, and gives it back for the one written', async () => {
    const { view } = await applied();
    expect(showsDone(view.state)).toBe(true);
    view.chooseModel('m2');
    expect(view.state.status).toBe('fetched');
    expect(showsDone(view.state)).toBe(false);
    expect(rowMark(view.state, 'codex', undefined)).toBeNull();
    expect(canApply(view.state)).toBe(true);
    view.chooseModel('m1');
    expect(rowMark(view.state, 'codex', undefined)).toEqual({ tone: 'written', text: '已写入' });
  });

  it.each<[string, Parameters<typeof rowMark>[2], ReturnType<typeof rowMark>]>([
    ['not tried yet', undefined, { tone: 'written', text: '已写入' }],
    ['trying', { phase: 'trying' }, { tone: 'written', text: '已写入,正在试用' }],
    ['answered', { phase: 'done', answer: { ok: true, kind: 'works', text: '', detail: '' } }, { tone: 'works', text: '已配好' }],
    [
      'not answering',
      { phase: 'done', answer: { ok: false, kind: 'timeout', text: 'x', detail: '' } },
      { tone: 'failed', text: '已写入,试用没通过' },
    ],
    [
      'stopped',
      { phase: 'done', answer: { ok: false, kind: 'stopped', text: 'x', detail: '' } },
      { tone: 'written', text: '已写入,试用已停止' },
    ],
  ])('marks a written tool %s', async (_, row, mark) => {
    const { view } = await applied();
    expect(rowMark(view.state, 'codex', row)).toEqual(mark);
    // A tool not written this time has no mark.
    expect(rowMark(view.state, 'claude-code', row)).toBeNull();
  });

  it('takes the marks of the tools put back, and with the last one the closing box, so the apply can be done again', async () => {
    const { view } = await applied();
    const written = view.state.configured;
    expect(written.length).toBeGreaterThan(0);
    view.putBack(['claude-code']);
    expect(view.state.configured).toEqual(written);
    view.putBack(written.slice(0, 1));
    expect(view.state.configured).toEqual(written.slice(1));
    expect(showsDone(view.state)).toBe(written.length > 1);
    view.putBack(written);
    expect(view.state.configured).toEqual([]);
    expect(showsDone(view.state)).toBe(false);
    expect(rowMark(view.state, written[0], undefined)).toBeNull();
    expect(canApply(view.state)).toBe(true);
  });
});

describe('opened from a verdict', () => {
  const tools = toolsWith({ 'claude-code': 'installed', codex: 'installed' });

  it('opens on the relay the tool names, only that tool ticked, the key asked again', () => {
    const state = resumedConnectState(tools, { id: 'claude-code', step: 'model', relay: 'http://127.0.0.1:9000' });
    expect(state).toMatchObject({ choice: custom, customAddress: 'http://127.0.0.1:9000', key: '', selection: ['claude-code'] });
    expect(resumedConnectState(tools, { id: 'codex', step: 'key', relay: relayRoot(relayBaseUrl).ok ? (relayRoot(relayBaseUrl) as { root: string }).root : '' }).choice).toBe(maker);
    expect(resumeText(state.resume!)).toBe(
      'Claude Code 现在连的是 http://127.0.0.1:9000,它说用不了现在的模型。密钥不会从工具的设置里读出来:请再粘贴一次密钥,点「获取模型」,在第三步换一个模型,再点「一键配好」。',
    );
  });

  it('keeps the relay through the fetch and the apply', async () => {
    const { calls, call } = deferredCalls();
    const view = new ConnectModel(tools, call, () => {}, relayChoices, { id: 'codex', step: 'key', relay: 'http://127.0.0.1:9000' });
    view.setKey('sk-new');
    const fetching = view.fetchModels();
    expect(calls[0]).toMatchObject({ name: 'fetch_models', args: { baseUrl: 'http://127.0.0.1:9000', apiKey: 'sk-new' } });
    calls.shift()!.resolve([{ id: 'm1', display_name: 'm1' }]);
    await fetching;
    const applying = view.apply();
    expect(calls.map((c) => [c.name, c.args.id])).toEqual([['apply_relay', 'codex']]);
    calls.shift()!.resolve(null);
    await applying;
  });
});

describe('advice after a failed fetch', () => {
  it.each<[string, ReturnType<typeof fetchFailure>, string]>([
    ['连接中转站失败,请检查网络或关掉 VPN 再试。', 'connection', '连接中转站失败。'],
    ['无法连接中转站:bad', 'connection', '无法连接中转站:bad'],
    ['没拿到模型列表,请确认密钥是否有效。', 'key', '没拿到模型列表,请确认密钥是否有效。'],
    ['中转站返回的内容看不懂,请确认密钥和地址是否正确。', 'key', '中转站返回的内容看不懂,请确认密钥和地址是否正确。'],
    ['请先填入中转站地址。', 'other', '请先填入中转站地址。'],
  ])('%s is about the %s and shows as "%s"', (text, failure, shown) => {
    expect(fetchFailure(text)).toBe(failure);
    expect(fetchErrorText(text)).toBe(shown);
    // No VPN words but the network check's.
    expect(fetchErrorHelp(failure)).not.toMatch(/VPN|加速/);
  });

  const unreachable = { direct_ok: false, working_proxy: null, status: 'need_vpn', message: '当前网络连不上服务器。请先打开加速工具(VPN)' };
  const direct = { direct_ok: true, working_proxy: null, status: 'ok', message: '网络正常,可以直接使用。' };
  it.each<[string, string, Record<string, unknown>, Record<string, unknown> | null, string]>([
    [
      'an https address whose http form answers',
      'https://127.0.0.1:9000',
      unreachable,
      direct,
      '用 https:// 连不上这个中转站,换成 http:// 却能连上:它多半只支持 http。请把地址改成 http://127.0.0.1:9000 再点「获取模型」。',
    ],
    ['an https address nothing answers', 'https://r.example', unreachable, unreachable, unreachable.message],
    ['an http address nothing answers', 'http://r.example', unreachable, null, unreachable.message],
    ['an address that answers', 'https://r.example', direct, null, '网络能连上这个地址,可它没有回答获取模型的请求:请确认填的是中转站的接口地址。'],
  ])('names the cause for %s', async (_, root, first, second, text) => {
    const asked: unknown[] = [];
    const answers = [first, second];
    const cause = await connectFailureCause(async (name, args) => {
      asked.push([name, args]);
      return answers.shift();
    }, root);
    expect(cause).toBe(text);
    expect(asked[0]).toEqual(['diagnose_connectivity', { baseUrl: root }]);
  });

  it('checks the network after a fetch that could not connect, and shows what it found', async () => {
    const { view, calls } = model();
    view.chooseRelay(custom);
    view.setCustomAddress('https://127.0.0.1:9000');
    view.setKey('sk-1');
    const fetching = view.fetchModels();
    calls.shift()!.reject('连接中转站失败,请检查网络或关掉 VPN 再试。');
    await settle();
    expect(view.state).toMatchObject({ status: 'error', check: '正在检查网络…' });
    calls.shift()!.resolve(unreachable);
    await settle();
    calls.shift()!.resolve(direct);
    await fetching;
    expect(view.state.check).toMatch(/^用 https:\/\/ 连不上这个中转站/);
  });
});
