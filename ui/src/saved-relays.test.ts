import { describe, expect, it } from 'vitest';
import {
  balanceLabel,
  cardRelayLine,
  firstTokenLabel,
  readSavedRelays,
  readSwitchAnswer,
  relayFacts,
  relayNamesByTool,
  removeQuestion,
  SavedRelaysModel,
  switchPlan,
  usersLine,
  verdictLines,
  type SavedRelay,
  type SavedRelaysState,
} from './saved-relays';

const listed = {
  id: 'cheap-example',
  name: '便宜的',
  host: 'cheap.example',
  relay: 'https://cheap.example',
  models: ['gpt-5', 'claude-sonnet-4-5'],
  model: 'gpt-5',
  key_in: 'keychain',
  check: {
    model: 'gpt-5',
    models_text: '',
    tools: [
      { id: 'codex', api: 'responses', ok: false, text: '这个中转站不支持 Codex 需要的 Responses 接口', first_token_ms: null },
      { id: 'claude-code', api: 'messages', ok: true, text: '', first_token_ms: 820 },
    ],
    balance: { total: 20, used: 7.456, remaining: 12.544 },
    checked_at: 1767225600,
  },
  tools: ['codex', 'claude-code'],
};

function relay(change: Partial<SavedRelay> = {}): SavedRelay {
  return { ...readSavedRelays([listed])[0], ...change };
}

describe('reading the list', () => {
  it('takes the fields a card shows and never asks for a key', () => {
    const [read] = readSavedRelays([listed]);
    expect(read).toEqual({
      id: 'cheap-example',
      name: '便宜的',
      host: 'cheap.example',
      relay: 'https://cheap.example',
      models: ['gpt-5', 'claude-sonnet-4-5'],
      model: 'gpt-5',
      keyIn: 'keychain',
      check: {
        verdicts: [
          { id: 'codex', ok: false, text: '这个中转站不支持 Codex 需要的 Responses 接口', firstTokenMs: null },
          { id: 'claude-code', ok: true, text: '', firstTokenMs: 820 },
        ],
        balance: { total: 20, used: 7.456, remaining: 12.544 },
      },
      tools: ['codex', 'claude-code'],
    });
  });

  it.each([
    ['not a list', { id: 'a' }, 0],
    ['entries that are not relays', [null, 3, 'x', { id: '' }, { id: 'a' }], 0],
    ['a relay without a name shows its host', [{ id: 'a', relay: 'https://a.example', host: 'a.example', models: 'x' }], 1],
  ])('%s', (_, answer, count) => {
    const read = readSavedRelays(answer);
    expect(read).toHaveLength(count);
    if (count === 1) expect(read[0]).toMatchObject({ name: 'a.example', models: [], check: null, tools: [] });
  });
});

describe('what a card says', () => {
  it.each<[string, Partial<SavedRelay>, string]>([
    ['host, models, balance', {}, 'cheap.example · 2 个模型 · 余额 12.54'],
    ['no balance published', { check: { verdicts: [], balance: null } }, 'cheap.example · 2 个模型'],
    ['never checked, no models', { check: null, models: [] }, 'cheap.example'],
    ['named after its host: the host once, as the name', { name: 'cheap.example' }, '2 个模型 · 余额 12.54'],
    ['named after its address', { name: 'https://cheap.example', host: '' }, '2 个模型 · 余额 12.54'],
    ['named after its host, nothing else known', { name: 'cheap.example', check: null, models: [] }, ''],
  ])('%s', (_, change, facts) => {
    expect(relayFacts(relay(change))).toBe(facts);
  });

  it.each<[string[], string]>([
    [['codex', 'claude-code'], 'Claude Code、Codex 在用它'],
    [[], '还没有工具在用它'],
  ])('users %j', (tools, line) => {
    expect(usersLine(relay({ tools }))).toBe(line);
  });

  it.each<[number, string]>([
    [320, '首字 320 毫秒'],
    [1000, '首字 1 秒'],
    [2460, '首字 2.5 秒'],
  ])('first token after %d ms', (ms, label) => {
    expect(firstTokenLabel(ms)).toBe(label);
  });

  it('lists the verdicts in the tools’ order, with the reason of a refusal', () => {
    expect(verdictLines(relay().check)).toEqual([
      { id: 'claude-code', ok: true, text: 'Claude Code:能用 · 首字 820 毫秒' },
      { id: 'codex', ok: false, text: 'Codex:这个中转站不支持 Codex 需要的 Responses 接口' },
    ]);
    expect(verdictLines(null)).toEqual([]);
    expect(balanceLabel(null)).toBe('');
  });

  it('names each tool’s relay for My tools', () => {
    expect(relayNamesByTool([relay(), relay({ id: 'b', name: '稳定的', tools: ['hermes'] })])).toEqual({
      codex: '便宜的',
      'claude-code': '便宜的',
      hermes: '稳定的',
    });
  });
});

describe('removing', () => {
  it.each<[string, Partial<SavedRelay>, SavedRelay[], string]>([
    ['no tool on it', { tools: [] }, [], '删掉「便宜的」?它的密钥也会从这台电脑上删掉。'],
    [
      'tools on it, no other relay',
      {},
      [],
      '删掉「便宜的」?它的密钥也会从这台电脑上删掉。Claude Code、Codex 现在连着它:删掉后它们的设置里不再有这个中转站,要重新连接模型才能用。',
    ],
    [
      'tools on it, another relay saved',
      {},
      [relay({ id: 'b' })],
      '删掉「便宜的」?它的密钥也会从这台电脑上删掉。Claude Code、Codex 现在连着它:可以先把它们换到另一个中转站再删;直接删掉的话,它们要重新连接模型才能用。',
    ],
  ])('%s', (_, change, others, question) => {
    expect(removeQuestion(relay(change), others)).toBe(question);
  });
});

describe('switching', () => {
  it('leaves out the tools the last check refused, saying why', () => {
    expect(switchPlan(relay(), ['hermes', 'codex', 'claude-code'])).toEqual({
      send: ['claude-code', 'hermes'],
      held: [{ id: 'codex', ok: false, text: '没有换:这个中转站不支持 Codex 需要的 Responses 接口' }],
    });
  });

  it.each<[string, unknown, object[]]>([
    ['one row per tool', [{ id: 'codex', ok: true, text: '', backup: null }, { id: 'hermes', ok: false, text: '写配置失败:x' }], [
      { id: 'codex', ok: true, text: '' },
      { id: 'hermes', ok: false, text: '写配置失败:x' },
    ]],
    ['a tool the answer leaves out did not change', [{ id: 'codex', ok: true }], [
      { id: 'codex', ok: true, text: '' },
      { id: 'hermes', ok: false, text: '没有得到回答,这个工具的设置没有改。' },
    ]],
    ['not a list', null, [
      { id: 'codex', ok: false, text: '没有得到回答,这个工具的设置没有改。' },
      { id: 'hermes', ok: false, text: '没有得到回答,这个工具的设置没有改。' },
    ]],
  ])('%s', (_, answer, rows) => {
    expect(readSwitchAnswer(answer, ['codex', 'hermes'])).toEqual(rows);
  });
});

/** A core holding two relays, answering the calls the model makes. */
function fakeCore() {
  const calls: [string, object][] = [];
  const tried: string[][] = [];
  const repointed: string[][] = [];
  let relays = [
    { ...listed, check: null },
    { id: 'steady-example', name: 'steady.example', host: 'steady.example', relay: 'https://steady.example', models: ['glm-4.6'], model: 'glm-4.6', key_in: 'file', check: null, tools: [] as string[] },
  ];
  const answers: Record<string, (args: Record<string, unknown>) => unknown> = {
    list_relays: () => relays,
    save_relay: () => ({ ...relays[1], created: true, key_notice: '系统钥匙串没有回应,密钥存在了本机的一个只有你能读的文件里。' }),
    rename_relay: (args) => ({ ...relays[1], name: args.name }),
    check_relay: () => ({ tools: [{ id: 'codex', ok: true, text: '', first_token_ms: 1500 }], balance: null }),
    switch_relay: (args) => {
      const ids = args.tools as string[];
      relays = relays.map((entry) => ({
        ...entry,
        tools: entry.id === args.relay ? [...new Set([...entry.tools, ...ids])] : entry.tools.filter((id) => !ids.includes(id)),
      }));
      return ids.map((id) => ({ id, ok: id !== 'openclaw', text: id === 'openclaw' ? '写配置失败:坏文件' : '', backup: null }));
    },
    remove_relay: (args) => {
      relays = relays.filter((entry) => entry.id !== args.id);
      return { id: args.id, tool_entries: [{ id: 'hermes', ok: false, text: 'Hermes 没有别的中转站可换,还指着它。' }] };
    },
  };
  const call = async (name: string, args: object) => {
    calls.push([name, args]);
    const answer = answers[name];
    if (!answer) throw new Error(`未知命令:${name}`);
    return answer(args as Record<string, unknown>);
  };
  let state: SavedRelaysState | null = null;
  const model = new SavedRelaysModel(call, (next) => (state = next), (ids) => tried.push(ids), (ids) => repointed.push(ids), new Set());
  return { model, calls, tried, repointed, state: () => state! };
}

describe('the saved relays’ actions', () => {
  it('saves a fetched relay, then shows the key notice once and the new list', async () => {
    const core = fakeCore();
    await core.model.save({ baseUrl: 'https://steady.example/v1', apiKey: 'sk-b', models: ['glm-4.6'], model: 'glm-4.6' });
    expect(core.calls.map(([name]) => name)).toEqual(['save_relay', 'list_relays']);
    expect(core.state().saving).toBe(false);
    expect(core.state().keyNotice).toBe('系统钥匙串没有回应,密钥存在了本机的一个只有你能读的文件里。');
    expect(core.state().relays.map((entry) => entry.id)).toEqual(['cheap-example', 'steady-example']);
    core.model.dismissKeyNotice();
    expect(core.state().keyNotice).toBe('');
    // The next key to the file is not announced again.
    await core.model.save({ baseUrl: 'https://other.example', apiKey: 'sk-c', models: [], model: null });
    expect(core.state().keyNotice).toBe('');
    expect(JSON.stringify(core.state())).not.toContain('sk-b');
  });

  it('points tools at a relay by its id, tries those written and says what failed', async () => {
    const core = fakeCore();
    await core.model.load();
    await core.model.pointAt('steady-example', ['claude-code', 'codex', 'openclaw']);
    expect(core.calls).toContainEqual(['switch_relay', { relay: 'steady-example', tools: ['claude-code', 'codex', 'openclaw'] }]);
    expect(core.tried).toEqual([['claude-code', 'codex']]);
    expect(core.repointed).toEqual([['claude-code', 'codex']]);
    expect(core.state().switched['steady-example']).toContainEqual({ id: 'openclaw', ok: false, text: '写配置失败:坏文件' });
    expect(core.state().relays.find((entry) => entry.id === 'steady-example')?.tools).toEqual(['claude-code', 'codex', 'openclaw']);
    expect(core.state().busy).toEqual({});
  });

  it('moves the tools on a relay to another before removing it', async () => {
    const core = fakeCore();
    await core.model.load();
    await core.model.remove('cheap-example', 'steady-example');
    expect(core.calls.filter(([name]) => name !== 'list_relays')).toEqual([
      ['switch_relay', { relay: 'steady-example', tools: ['claude-code', 'codex'] }],
      ['remove_relay', { id: 'cheap-example' }],
    ]);
    expect(core.state().relays.map((entry) => entry.id)).toEqual(['steady-example']);
    expect(core.state().removed).toEqual(['Hermes 没有别的中转站可换,还指着它。']);
    expect(core.repointed).toEqual([['claude-code', 'codex']]);
  });

  it('renames, checks, and keeps a failure on its own relay', async () => {
    const core = fakeCore();
    await core.model.load();
    await core.model.rename('steady-example', '  稳定的 ');
    await core.model.rename('steady-example', '   ');
    await core.model.check('steady-example');
    const steady = core.state().relays.find((entry) => entry.id === 'steady-example')!;
    expect(steady.name).toBe('稳定的');
    expect(verdictLines(steady.check)).toEqual([{ id: 'codex', ok: true, text: 'Codex:能用 · 首字 1.5 秒' }]);
    expect(core.calls.filter(([name]) => name === 'rename_relay')).toHaveLength(1);
  });
});

describe('a My tools card’s relay', () => {
  it.each<[string, Record<string, string>, Record<string, string>, string | null]>([
    ['a saved relay by its name', { codex: '便宜的' }, { codex: 'https://cheap.example' }, '中转站:便宜的'],
    ['else the host its file names', {}, { codex: 'https://cheap.example:8443/api' }, '中转站:cheap.example:8443'],
    ['none', {}, {}, null],
  ])('%s', (_, saved, connected, line) => {
    expect(cardRelayLine('codex', saved, connected)).toBe(line);
  });
});
