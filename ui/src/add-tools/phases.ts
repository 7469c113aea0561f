// The wizard's steps and the check that leads from picking to the plans.
import { readPlan, readReachabilities } from './answers';
import type { Core, InstallPlan, Phase, Reachability } from './types';

export const stepLabels = ['挑选工具', '检查网络', '安装'] as const;

/** The 1-based step of the indicator that a phase belongs to. */
export function currentStep(phase: Phase): 1 | 2 | 3 {
  switch (phase) {
    case 'pick':
      return 1;
    case 'checking':
    case 'plan':
      return 2;
    default:
      return 3;
  }
}

export interface CheckResult {
  network: Reachability[];
  plans: InstallPlan[];
}

/**
 * The check behind "下一步": the network check for the tools, then one plan
 * per tool, asked one after another. A plan that cannot be had is left out;
 * when the network check itself fails, no plan is asked for. `wanted` turns
 * false once the view that asked is gone: the remaining plans are not asked.
 */
export async function checkAndPlan(ids: readonly string[], core: Pick<Core, 'invoke'>, wanted: () => boolean): Promise<CheckResult> {
  let network: Reachability[];
  try {
    network = readReachabilities(await core.invoke<unknown>('check_network', { ids: [...ids] }));
  } catch {
    return { network: [], plans: [] };
  }
  const plans: InstallPlan[] = [];
  for (const id of ids) {
    if (!wanted()) break;
    try {
      const plan = readPlan(await core.invoke<unknown>('get_install_plan', { id }));
      if (plan) plans.push(plan);
    } catch {
      // Left out of the plans and of the run, without a message.
    }
  }
  return { network, plans };
}
