import { describe, expect, it } from 'vitest';
import {
  backupTimeText,
  confirmText,
  readBackups,
  restoredText,
  RestoreModel,
  type BackupEntry,
  type RestoreState,
} from './backups';
import { deferredCalls, settle } from './testing/deferred';

const older: BackupEntry = { path: '/h/.codex/config.toml.bak.1700000000', time: '2023-11-15T06:13:20+08:00', size: 40, summary: '改了 model' };
const newer: BackupEntry = { path: '/h/.codex/config.toml.bak.1800000000', time: '2027-01-15T16:00:00+08:00', size: 52, summary: '和现在的一样' };

function panel() {
  const { calls, call } = deferredCalls();
  const states: RestoreState[] = [];
  const model = new RestoreModel('codex', call, (state) => states.push(state));
  return { model, calls, states };
}

describe('reading the list', () => {
  it.each([
    ['the entries in order', [older, newer], [older, newer]],
    ['not a list', { path: 'x' }, []],
    ['entries without a path or time left out', [{ path: '', time: 't' }, { path: 'p' }, null, 3, older], [older]],
    ['a missing size or summary filled in', [{ path: 'p', time: 't' }], [{ path: 'p', time: 't', size: 0, summary: '' }]],
  ])('%s', (_, answer, expected) => {
    expect(readBackups(answer)).toEqual(expected);
  });

  it.each([
    ['2023-11-15T06:13:20+08:00', '2023-11-15 06:13'],
    ['2023-11-14T22:13:20-05:00', '2023-11-14 22:13'],
    ['yesterday', 'yesterday'],
  ])('time %s reads %s', (iso, text) => {
    expect(backupTimeText(iso)).toBe(text);
  });

  it('says what restoring does, in the words of the time shown', () => {
    expect(confirmText(older.time)).toBe('确定把配置恢复成 2023-11-15 06:13 的样子吗?现在的配置会先另存一份,随时可以再换回来。');
    expect(restoredText('/h/.codex/config.toml.bak.1900000000', older.time)).toBe(
      '已恢复成 2023-11-15 06:13 的配置。恢复前的配置也存了一份,就是列表最上面那条。',
    );
    expect(restoredText(null, older.time)).toBe('已恢复成 2023-11-15 06:13 的配置。');
  });
});

describe('the panel', () => {
  it('lists, asks once, restores and lists again with the outcome in place', async () => {
    const { model, calls, states } = panel();
    void model.load();
    expect(model.state.phase).toBe('loading');
    expect(calls[0]).toMatchObject({ name: 'list_backups', args: { id: 'codex' } });
    calls[0].resolve([newer, older]);
    await settle();
    expect(model.state).toMatchObject({ phase: 'ready', backups: [newer, older] });

    model.ask(older.path);
    expect(model.state.confirming).toBe(older.path);
    expect(calls).toHaveLength(1);

    void model.confirm();
    expect(model.state).toMatchObject({ confirming: null, restoring: older.path });
    expect(calls[1]).toMatchObject({ name: 'restore_backup', args: { id: 'codex', path: older.path } });
    calls[1].resolve('/h/.codex/config.toml.bak.1900000000');
    await settle();
    expect(model.state.outcome).toEqual({ path: older.path, ok: true, text: restoredText('x', older.time) });
    expect(calls[2]).toMatchObject({ name: 'list_backups' });
    expect(model.state.phase).toBe('ready');
    calls[2].resolve([{ ...older, path: '/h/.codex/config.toml.bak.1900000000' }, newer, older]);
    await settle();
    expect(model.state.backups).toHaveLength(3);
    expect(model.state.outcome?.path).toBe(older.path);
    expect(states.every((state) => JSON.stringify(state).indexOf('sk-') === -1)).toBe(true);
  });

  it('cancelling restores nothing', async () => {
    const { model, calls } = panel();
    void model.load();
    calls[0].resolve([older]);
    await settle();
    model.ask(older.path);
    model.cancel();
    await model.confirm();
    expect(calls).toHaveLength(1);
    expect(model.state.confirming).toBeNull();
  });

  it('shows the core’s refusal beside the backup', async () => {
    const { model, calls } = panel();
    void model.load();
    calls[0].resolve([older]);
    await settle();
    model.ask(older.path);
    void model.confirm();
    calls[1].reject('恢复失败:这个备份已经不在了(/h/.codex/config.toml.bak.1700000000),没有恢复。请刷新列表再选。');
    await settle();
    expect(model.state.outcome).toEqual({
      path: older.path,
      ok: false,
      text: '恢复失败:这个备份已经不在了(/h/.codex/config.toml.bak.1700000000),没有恢复。请刷新列表再选。',
    });
    calls[2].resolve([]);
    await settle();
    expect(model.state).toMatchObject({ phase: 'ready', backups: [] });
  });

  it('a list that cannot be had says why; a second try can succeed', async () => {
    const { model, calls } = panel();
    void model.load();
    calls[0].reject('找不到用户目录');
    await settle();
    expect(model.state).toMatchObject({ phase: 'failed', loadError: '找不到用户目录' });
    void model.load();
    expect(model.state.phase).toBe('loading');
    calls[1].resolve([older]);
    await settle();
    expect(model.state).toMatchObject({ phase: 'ready', backups: [older] });
  });

  it('answers after the panel closed change nothing', async () => {
    const { model, calls, states } = panel();
    void model.load();
    model.discard();
    calls[0].resolve([older]);
    await settle();
    expect(states.at(-1)?.phase).toBe('loading');
  });

  it('a second restore waits for the first', async () => {
    const { model, calls } = panel();
    void model.load();
    calls[0].resolve([newer, older]);
    await settle();
    model.ask(older.path);
    void model.confirm();
    model.ask(newer.path);
    expect(model.state.confirming).toBeNull();
    expect(calls).toHaveLength(2);
  });
});
