import { describe, expect, it } from 'vitest';
import { distinctNotices, networkHeadline, reachText } from './plan-view';
import type { InstallPlan, Reachability } from './types';

const row = (reachable: boolean, latency: number | null, label = 'l'): Reachability => ({
  label,
  url: `http://127.0.0.1:9/${label}`,
  reachable,
  latency_ms: latency,
});

describe('network rows', () => {
  it.each([
    ['reachable with its latency', row(true, 123), '正常 · 123ms'],
    ['reachable without a latency', row(true, null), '正常'],
    ['not reachable', row(false, null), '连不上'],
  ])('%s', (_name, result, text) => {
    expect(reachText(result)).toBe(text);
  });

  it.each([
    ['every source answers', [row(true, 5, 'a'), row(true, null, 'b')], '网络正常,可以安装'],
    ['one source does not', [row(true, 5, 'a'), row(false, null, 'b')], '部分通道连不上,可能影响速度'],
  ])('headline when %s', (_name, results, headline) => {
    expect(networkHeadline(results)).toBe(headline);
  });
});

describe('notices', () => {
  const plan = (tool: string, notices: string[]): InstallPlan => ({ tool, steps: [], notices });

  it('lists each notice once, in the order first met', () => {
    const plans = [plan('claude-code', ['vpn', 'node-a']), plan('codex', ['vpn', 'node-a', 'proxy']), plan('openclaw', ['vpn', 'node-b', 'proxy'])];
    expect(distinctNotices(plans)).toEqual(['vpn', 'node-a', 'proxy', 'node-b']);
  });

  it('has none without plans', () => {
    expect(distinctNotices([])).toEqual([]);
  });
});
