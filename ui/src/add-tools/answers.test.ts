import { describe, expect, it } from 'vitest';
import { errorText, readInstallEvent } from './answers';

describe('install-log payloads', () => {
  it.each([
    [{ kind: 'step_start', index: 0, title: '安装 Codex' }, { kind: 'step_start', title: '安装 Codex' }],
    [{ kind: 'log', line: 'added 1 package' }, { kind: 'log', line: 'added 1 package' }],
    [{ kind: 'step_end', index: 0, ok: false }, { kind: 'step_end', ok: false }],
    [{ kind: 'done', ok: true, cause: null }, { kind: 'done', ok: true, cause: null }],
    [{ kind: 'done', ok: false, cause: 'stalled' }, { kind: 'done', ok: false, cause: 'stalled' }],
    [{ kind: 'done', ok: false }, { kind: 'done', ok: false, cause: null }],
    [{ kind: 'done', ok: false, cause: 'some_new_cause' }, { kind: 'done', ok: false, cause: null }],
    [{ kind: 'done', cause: 'stopped' }, null],
    [{ kind: 'log', line: 3 }, null],
    [{ kind: 'step_end', ok: 'yes' }, null],
    ['log', null],
    [null, null],
  ])('%j', (payload, event) => {
    expect(readInstallEvent(payload)).toEqual(event);
  });
});

describe('error texts', () => {
  it.each([
    ['未知工具:x', '未知工具:x'],
    [new Error('gone'), 'gone'],
    [42, '42'],
  ])('%s', (error, text) => {
    expect(errorText(error)).toBe(text);
  });
});
