import { describe, expect, it } from 'vitest';
import { failedHeading, noProgress, positionText, progressWidth, toolName, type Progress } from './progress';

const at = (position: number, stepsDone: number, stepCount: number): Progress => ({
  ...noProgress,
  currentTool: 'x',
  position,
  stepsDone,
  stepCount,
});

describe('progress bar width', () => {
  const cases: Array<[string, number, Progress, number]> = [
    ['no plans', 0, at(1, 1, 1), 0],
    ['before the first tool', 2, noProgress, 0],
    ['two plans, first tool 2 of 4 steps', 2, at(1, 2, 4), 25],
    ['two plans, second tool starting', 2, at(2, 0, 1), 50],
    ['two plans, all steps of both', 2, at(2, 1, 1), 100],
    ['three plans, rounded', 3, at(2, 0, 2), 33],
    ['a plan without steps moves by whole shares only', 2, at(2, 0, 0), 50],
    ['more finished steps than the plan showed stay within the share', 2, at(1, 3, 2), 50],
  ];
  it.each(cases)('%s', (_name, plans, progress, width) => {
    expect(progressWidth(plans, progress)).toBe(width);
  });
});

describe('texts of the run', () => {
  it('shows the position only with several plans', () => {
    expect(positionText(1, 1)).toBeNull();
    expect(positionText(3, 2)).toBe('（第 2/3 个）');
  });

  it('names failed tools, an unknown id as itself', () => {
    expect(failedHeading(['codex', 'hermes'])).toBe('Codex、Hermes 没装成功');
    expect(failedHeading(['gemini'])).toBe('gemini 没装成功');
    expect(toolName('openclaw')).toBe('OpenClaw');
  });
});
