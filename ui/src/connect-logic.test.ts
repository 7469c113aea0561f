import { describe, expect, it, vi } from 'vitest';
import { builtInTools, relayBaseUrl, relayChoices } from './constants';
import {
  applyButtonText,
  applyInOrder,
  baseAddress,
  canApply,
  canFetch,
  ConnectModel,
  doneText,
  fetchButtonText,
  initialConnectState,
  keyHint,
  modelCountText,
  readModels,
  showsModelSteps,
  toggled,
  trimBaseAddress,
  type ConnectState,
} from './connect-logic';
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

/** A call whose answers the test hands out one by one. */
function deferredCalls() {
  const calls: { name: string; args: Record<string, unknown>; resolve: (value: unknown) => void; reject: (error: unknown) => void }[] = [];
  const call = (name: string, args: object) =>
    new Promise<unknown>((resolve, reject) => calls.push({ name, args: args as Record<string, unknown>, resolve, reject }));
  return { calls, call };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

function model(tools: ToolEntry[] = allInstalled) {
  const { calls, call } = deferredCalls();
  const states: ConnectState[] = [];
  const view = new ConnectModel(tools, call, (state) => states.push(state));
  return { view, calls, states };
}

describe('base address', () => {
  it.each([
    ['  https://relay.example///  ', 'https://relay.example'],
    ['https://relay.example', 'https://relay.example'],
    ['\thttps://relay.example/v1/\n', 'https://relay.example/v1'],
    ['\u3000https://relay.example/\u3000', 'https://relay.example'],
    ['   ', ''],
    ['///', ''],
  ])('%j becomes %j', (typed, expected) => {
    expect(trimBaseAddress(typed)).toBe(expected);
  });

  it('is the maker relay by default and the typed address for the custom choice', () => {
    const state = initialConnectState(allInstalled);
    expect(state.choice.id).toBe('velnor');
    expect(baseAddress(state)).toBe(relayBaseUrl);
    expect(baseAddress({ ...state, choice: custom, customAddress: ' https://mine.example// ' })).toBe('https://mine.example');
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

  it('disables apply with no tool ticked or while applying', () => {
    const state = { ...initialConnectState(allInstalled), status: 'fetched' as const };
    expect(canApply(state)).toBe(true);
    expect(canApply({ ...state, selection: [] })).toBe(false);
    expect(canApply({ ...state, status: 'applying' })).toBe(false);
  });
});

describe('texts', () => {
  it('counts models, tools and names the configured tools', () => {
    expect(modelCountText(0)).toBe('共 0 个可用模型。不确定就用默认的,通常是最好的那个。');
    expect(applyButtonText(4, 'fetched')).toBe('一键配好（4 个工具）');
    expect(applyButtonText(4, 'applying')).toBe('正在配置…');
    expect(doneText(['codex', 'claude-code'])).toBe('配好了!Codex、Claude Code 现在就能用上你选的模型。');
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
    expect(calls[0]).toMatchObject({ name: 'fetch_models', args: { baseUrl: 'https://mine.example', apiKey: 'sk-secret' } });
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

  it('sends model null after an empty model list', async () => {
    const { view, calls } = await fetched([]);
    expect(view.state).toMatchObject({ status: 'fetched', models: [], model: '' });
    const pending = view.apply();
    await settle();
    expect(calls[0].args.model).toBeNull();
    calls[0].resolve(null);
    for (let i = 1; i < 4; i++) {
      await settle();
      calls[i].resolve(null);
    }
    await pending;
    expect(view.state.status).toBe('done');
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
    });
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
    expect(outcome).toEqual({ done: ['a'], error: 'no' });
  });
});
