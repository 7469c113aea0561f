import { describe, expect, it } from 'vitest';
import { builtInTools } from '../constants';
import type { ToolEntry, ToolState } from '../types';
import { activeSelection, everyToolInstalled, initialSelection, nextButtonLabel, toggleTool } from './selection';

/** The built-in list with the given states, in order claude-code, codex, openclaw, hermes. */
const withStates = (...states: ToolState[]): ToolEntry[] =>
  builtInTools.map((tool, index) => ({ ...tool, state: states[index] }));

describe('initial selection', () => {
  const cases: Array<[string, ToolState[], string[]]> = [
    ['before detection answered', ['unknown', 'unknown', 'unknown', 'unknown'], ['claude-code', 'codex', 'openclaw', 'hermes']],
    ['detection failed', ['not-installed', 'not-installed', 'not-installed', 'not-installed'], ['claude-code', 'codex', 'openclaw', 'hermes']],
    ['two installed, one without a record', ['installed', 'unknown', 'installed', 'not-installed'], ['codex', 'hermes']],
    ['all installed', ['installed', 'installed', 'installed', 'installed'], []],
  ];
  it.each(cases)('%s', (_name, states, expected) => {
    const tools = withStates(...states);
    expect(initialSelection(tools)).toEqual(expected);
    expect(activeSelection(initialSelection(tools), tools)).toEqual(expected);
  });
});

describe('ticking and unticking', () => {
  const tools = withStates('not-installed', 'not-installed', 'not-installed', 'not-installed');

  it('moves a tool ticked again to the end of the order', () => {
    let selection = initialSelection(tools);
    selection = toggleTool(selection, 'codex');
    expect(selection).toEqual(['claude-code', 'openclaw', 'hermes']);
    selection = toggleTool(selection, 'codex');
    expect(activeSelection(selection, tools)).toEqual(['claude-code', 'openclaw', 'hermes', 'codex']);
  });

  it('leaves out a tool that became installed after the view opened', () => {
    const selection = initialSelection(tools);
    const later = withStates('not-installed', 'installed', 'not-installed', 'not-installed');
    expect(activeSelection(selection, later)).toEqual(['claude-code', 'openclaw', 'hermes']);
  });
});

describe('button label', () => {
  it.each([
    [0, '下一步:检查网络（已选 0 个）'],
    [3, '下一步:检查网络（已选 3 个）'],
  ])('%i selected', (count, label) => {
    expect(nextButtonLabel(count)).toBe(label);
  });
});

describe('every tool installed', () => {
  it.each<[ToolState[], boolean]>([
    [['installed', 'installed', 'installed', 'installed'], true],
    [['installed', 'installed', 'installed', 'unknown'], false],
    [['installed', 'not-installed', 'installed', 'installed'], false],
    [['unknown', 'unknown', 'unknown', 'unknown'], false],
  ])('%j: %s', (states, expected) => {
    expect(everyToolInstalled(withStates(...states))).toBe(expected);
  });
});
