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

  it('shows the two Node notices once, in the fuller words', () => {
    const both = '你的电脑还没有运行环境(Node),我们会先从国内镜像帮你自动装好,免管理员、免梯子。';
    const openclaw = '你的电脑还没有运行环境(Node),我们会先帮你装好,免管理员、免梯子。';
    const vpn = '安装时请关掉 VPN';
    expect(distinctNotices([plan('openclaw', [vpn, openclaw]), plan('codex', [vpn, both])])).toEqual([vpn, both]);
    expect(distinctNotices([plan('openclaw', [vpn, openclaw])])).toEqual([vpn, openclaw]);
    // Far longer texts that happen to hold a short one are different notices.
    expect(distinctNotices([plan('a', ['关掉', '请关掉 VPN 再安装'])])).toEqual(['关掉', '请关掉 VPN 再安装']);
  });

  it('has none without plans', () => {
    expect(distinctNotices([])).toEqual([]);
  });
});
