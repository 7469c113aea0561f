import { describe, expect, it } from 'vitest';
import { trappedNext } from './focus-trap';

describe('trappedNext', () => {
  const controls = ['先不用', '打开下载页'];
  it.each<[string | null, boolean, string | null]>([
    ['先不用', false, '打开下载页'],
    ['打开下载页', false, '先不用'],
    ['先不用', true, '打开下载页'],
    ['打开下载页', true, '先不用'],
    // Focus behind the dialog comes back in at the near end.
    ['a tool behind the overlay', false, '先不用'],
    ['a tool behind the overlay', true, '打开下载页'],
    [null, false, '先不用'],
  ])('from %s (backwards %s) to %s', (current, backwards, next) => {
    expect(trappedNext(controls, current, backwards)).toBe(next);
  });

  it('goes nowhere in a dialog without controls', () => {
    expect(trappedNext([], null, false)).toBeNull();
  });
});
