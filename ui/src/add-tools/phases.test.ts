import { describe, expect, it } from 'vitest';
import { FakeCore } from './fake-core';
import { checkAndPlan, currentStep } from './phases';
import type { Phase } from './types';

describe('step indicator', () => {
  it.each<[Phase, number]>([
    ['pick', 1],
    ['checking', 2],
    ['plan', 2],
    ['installing', 3],
    ['done', 3],
    ['failed', 3],
  ])('%s is step %i', (phase, step) => {
    expect(currentStep(phase)).toBe(step);
  });
});

const plan = (tool: string) => ({ tool, platform: 'macos', steps: [{ title: `安装 ${tool}`, explain: 'e', command: 'c', env: [], optional: false }], notices: ['n'] });

describe('check', () => {
  it('checks the network for the tools in order, then asks each plan in turn, leaving out failed ones', async () => {
    const core = new FakeCore({
      check_network: () => [{ label: 'npm', url: 'http://127.0.0.1:9/npm', reachable: true, latency_ms: 12 }],
      get_install_plan: ({ id }) => {
        if (id === 'codex') throw '未知工具:codex';
        return plan(id as string);
      },
    });
    const result = await checkAndPlan(['hermes', 'codex', 'claude-code'], core, () => true);
    expect(core.trail).toEqual([
      'check_network {"ids":["hermes","codex","claude-code"]}',
      'get_install_plan {"id":"hermes"}',
      'get_install_plan {"id":"codex"}',
      'get_install_plan {"id":"claude-code"}',
    ]);
    expect(result.network).toHaveLength(1);
    expect(result.plans.map((p) => p.tool)).toEqual(['hermes', 'claude-code']);
    expect(result.plans[0]).toEqual({ tool: 'hermes', steps: [{ title: '安装 hermes', explain: 'e' }], notices: ['n'] });
  });

  it('asks for no plan when the network check itself fails', async () => {
    const core = new FakeCore({
      check_network: () => {
        throw 'broken';
      },
      get_install_plan: ({ id }) => plan(id as string),
    });
    expect(await checkAndPlan(['codex'], core, () => true)).toEqual({ network: [], plans: [] });
    expect(core.trail).toEqual(['check_network {"ids":["codex"]}']);
  });

  it('drops answers that are not plans or rows', async () => {
    const core = new FakeCore({
      check_network: () => [{ label: 'a' }, { label: 'b', url: 'u', reachable: false, latency_ms: null }],
      get_install_plan: ({ id }) => (id === 'codex' ? { tool: 'codex', steps: 'x' } : plan(id as string)),
    });
    const result = await checkAndPlan(['codex', 'openclaw'], core, () => true);
    expect(result.network).toEqual([{ label: 'b', url: 'u', reachable: false, latency_ms: null }]);
    expect(result.plans.map((p) => p.tool)).toEqual(['openclaw']);
  });

  it('stops asking for plans once the view is gone', async () => {
    let wanted = true;
    const core = new FakeCore({
      check_network: () => [],
      get_install_plan: ({ id }) => {
        wanted = false;
        return plan(id as string);
      },
    });
    await checkAndPlan(['codex', 'openclaw'], core, () => wanted);
    expect(core.trail.filter((entry) => entry.startsWith('get_install_plan'))).toHaveLength(1);
  });
});
