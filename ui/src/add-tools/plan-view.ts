// What the plan phase shows: the network panel's head and rows, and the notices.
import type { InstallPlan, Reachability } from './types';

export function allReachable(results: readonly Reachability[]): boolean {
  return results.every((result) => result.reachable);
}

export function networkHeadline(results: readonly Reachability[]): string {
  return allReachable(results) ? '网络正常,可以安装' : '部分通道连不上,可能影响速度';
}

/** The right-hand text of one network row. */
export function reachText(result: Reachability): string {
  if (!result.reachable) return '连不上';
  return result.latency_ms === null ? '正常' : `正常 · ${result.latency_ms}ms`;
}

/** Every notice of the plans once, in the order first met. A notice that
 *  another one says in full with a few more words (the tools' two Node
 *  notices) is shown once, in the fuller words. */
export function distinctNotices(plans: readonly InstallPlan[]): string[] {
  const distinct = [...new Set(plans.flatMap((plan) => plan.notices))];
  return distinct.filter((notice) => !distinct.some((other) => saysMore(other, notice)));
}

/** Whether `fuller` holds every character of `notice` in order, and only a few more. */
function saysMore(fuller: string, notice: string): boolean {
  const longer = [...fuller];
  const shorter = [...notice];
  const extra = longer.length - shorter.length;
  if (extra <= 0 || extra * 4 > shorter.length) return false;
  let matched = 0;
  for (const character of longer) {
    if (character === shorter[matched]) matched += 1;
  }
  return matched === shorter.length;
}
