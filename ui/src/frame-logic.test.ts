import { describe, expect, it } from 'vitest';
import { builtInTools } from './constants';
import {
  applyDetection,
  cardButtons,
  cardMarks,
  cardUpdate,
  cliProxy,
  DetectionOrder,
  detectionFailed,
  footerText,
  refreshThenGoHome,
  showVpnStrip,
  splitTools,
} from './frame-logic';
import type { Diagnosis, ToolEntry, ToolStatus } from './types';

const status = (id: string, fields: Partial<ToolStatus> = {}): ToolStatus => ({
  id,
  installed: false,
  version: null,
  update_available: false,
  client_installed: false,
  ...fields,
});

const ids = (tools: ToolEntry[]) => tools.map((tool) => tool.id);

describe('detection refresh', () => {
  it('maps every record onto the built-in order', () => {
    const tools = applyDetection(builtInTools, [
      status('hermes', { installed: true, version: '1.2' }),
      status('codex', { installed: true, version: '0.46.0', update_available: true, client_installed: true }),
      status('claude-code'),
      status('openclaw', { client_installed: true }),
    ]);
    expect(ids(tools)).toEqual(['claude-code', 'codex', 'openclaw', 'hermes']);
    expect(tools.map((tool) => tool.state)).toEqual(['not-installed', 'installed', 'not-installed', 'installed']);
    expect(tools[1]).toMatchObject({ version: '0.46.0', updateAvailable: true, clientInstalled: true });
    expect(tools[2]).toMatchObject({ clientInstalled: true, updateAvailable: false });
    expect(tools[0].version).toBeUndefined();
  });

  it('marks a tool without a record unknown and keeps its other fields', () => {
    const first = applyDetection(builtInTools, [status('codex', { installed: true, version: '1.0.0' })]);
    const second = applyDetection(first, [status('claude-code')]);
    expect(second[1]).toMatchObject({ state: 'unknown', version: '1.0.0' });
    expect(second[0].state).toBe('not-installed');
  });

  it('drops the version when the record has none', () => {
    const first = applyDetection(builtInTools, [status('codex', { installed: true, version: '1.0.0' })]);
    const second = applyDetection(first, [status('codex', { installed: true, version: null })]);
    expect(second[1].version).toBeUndefined();
    expect(second[1].state).toBe('installed');
  });

  it('marks everything not installed when detection failed, keeping the rest', () => {
    const first = applyDetection(builtInTools, [status('codex', { installed: true, version: '1.0.0' })]);
    const failed = detectionFailed(first);
    expect(failed.map((tool) => tool.state)).toEqual(Array(4).fill('not-installed'));
    expect(failed[1].version).toBe('1.0.0');
  });
});

describe('order of detection answers', () => {
  // Each case: requests issued, then the tickets answered in arrival order, and which were applied.
  const cases: Array<[string, number, number[], boolean[]]> = [
    ['in order', 2, [1, 2], [true, true]],
    ['start-up answer after the refresh answer', 2, [2, 1], [true, false]],
    ['three requests, the middle one last', 3, [1, 3, 2], [true, true, false]],
  ];
  it.each(cases)('%s', (_name, issued, answered, applied) => {
    const order = new DetectionOrder();
    for (let i = 0; i < issued; i++) order.issue();
    expect(answered.map((ticket) => order.accepts(ticket))).toEqual(applied);
  });
});

describe('refresh, then go home', () => {
  it('goes home only once the refresh has ended', async () => {
    const steps: string[] = [];
    let finish!: () => void;
    const refresh = () => new Promise<void>((resolve) => (finish = resolve)).then(() => void steps.push('refreshed'));
    const done = refreshThenGoHome(refresh, () => steps.push('home'));
    await Promise.resolve();
    expect(steps).toEqual([]);
    finish();
    await done;
    expect(steps).toEqual(['refreshed', 'home']);
  });

  it('goes home even when the refresh broke down', async () => {
    const steps: string[] = [];
    await refreshThenGoHome(() => Promise.reject(new Error('x')), () => steps.push('home')).catch(() => undefined);
    expect(steps).toEqual(['home']);
  });
});

describe('installed and other tools', () => {
  it('counts a client alone as installed and keeps the built-in order', () => {
    const tools = applyDetection(builtInTools, [
      status('claude-code', { client_installed: true }),
      status('hermes', { installed: true }),
    ]);
    const { installed, others } = splitTools(tools);
    expect(ids(installed)).toEqual(['claude-code', 'hermes']);
    expect(ids(others)).toEqual(['codex', 'openclaw']);
  });

  it('lists every tool as other before the first answer', () => {
    const { installed, others } = splitTools(builtInTools);
    expect(installed).toEqual([]);
    expect(ids(others)).toHaveLength(4);
  });
});

describe('buttons and marks of an installed card', () => {
  const cases: Array<[string, Partial<ToolStatus>, string[], string[]]> = [
    ['both', { installed: true, client_installed: true }, ['打开客户端', '命令行打开'], ['honey', 'secondary']],
    ['command line only', { installed: true }, ['打开使用'], ['honey']],
    ['client only', { client_installed: true }, ['打开客户端'], ['honey']],
  ];
  it.each(cases)('%s', (_name, fields, labels, looks) => {
    const [tool] = applyDetection(builtInTools, [status('claude-code', fields)]);
    expect(cardButtons(tool).map((button) => button.label)).toEqual(labels);
    expect(cardButtons(tool).map((button) => button.look)).toEqual(looks);
  });

  it('shows version, command-line badge and update only for an installed command-line tool', () => {
    const [withCli] = applyDetection(builtInTools, [
      status('claude-code', { installed: true, version: '2.0.14', update_available: true }),
    ]);
    expect(cardMarks(withCli)).toEqual({ version: 'v2.0.14', cliBadge: true, clientBadge: false, update: true });
    const [clientOnly] = applyDetection(builtInTools, [
      status('claude-code', { version: '2.0.14', update_available: true, client_installed: true }),
    ]);
    expect(cardMarks(clientOnly)).toEqual({ version: undefined, cliBadge: false, clientBadge: true, update: false });
  });

  it.each([
    ['a release the mirror offers', { installed: true, version: '0.46.0', update_available: true, update_version: '0.47.0' }, { label: '有新版本 0.47.0', version: '0.47.0' }],
    ['a tool that only says so', { installed: true, version: '1.2', update_available: true, update_version: null }, { label: '有更新', version: null }],
    ['an older core without the field', { installed: true, version: '1.2', update_available: true }, { label: '有更新', version: null }],
    ['nothing newer', { installed: true, version: '0.47.0' }, null],
    ['only the client', { client_installed: true, update_available: true, update_version: '0.47.0' }, null],
  ] as const)('offers the update of %s', (_, fields, offered) => {
    const [tool] = applyDetection(builtInTools, [status('claude-code', fields)]);
    expect(cardUpdate(tool)).toEqual(offered);
  });

  it('forgets an offered release once detection no longer offers it', () => {
    const first = applyDetection(builtInTools, [status('codex', { installed: true, version: '0.46.0', update_version: '0.47.0' })]);
    expect(first[1].updateVersion).toBe('0.47.0');
    const second = applyDetection(first, [status('codex', { installed: true, version: '0.47.0', update_version: null })]);
    expect(second[1].updateVersion).toBeUndefined();
    expect(cardUpdate(second[1])).toBeNull();
  });
});

describe('diagnosis and footer', () => {
  const diagnosis = (fields: Partial<Diagnosis>): Diagnosis => ({
    direct_ok: false,
    working_proxy: null,
    status: 'direct',
    message: 'm',
    ...fields,
  });

  it('passes the working proxy unchanged, else null', () => {
    expect(cliProxy(diagnosis({ working_proxy: 'socks5://127.0.0.1:7891' }))).toBe('socks5://127.0.0.1:7891');
    expect(cliProxy(diagnosis({}))).toBeNull();
    expect(cliProxy(null)).toBeNull();
  });

  it('shows the VPN strip only for need_vpn', () => {
    expect(showVpnStrip(diagnosis({ status: 'need_vpn' }))).toBe(true);
    expect(showVpnStrip(diagnosis({ status: 'via_proxy' }))).toBe(false);
    expect(showVpnStrip(null)).toBe(false);
  });

  it('adds the version to the footer only when there is one', () => {
    expect(footerText('0.1.16')).toBe('Qelvo出品 · 工具箱免费给粉丝用 · v0.1.16');
    expect(footerText('')).toBe('Qelvo出品 · 工具箱免费给粉丝用');
    expect(footerText(null)).toBe('Qelvo出品 · 工具箱免费给粉丝用');
  });
});
