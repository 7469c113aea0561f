// What became of each tool of a run, and how the failure box words it.
import { failedHeading, toolName } from './progress';
import type { Cause } from './types';

/** The core's causes, and what only the page knows: no plan, a failed call, another run under way. */
export type RunCause = Cause | 'no_plan' | 'call_failed' | 'busy';

export interface Outcome {
  id: string;
  ok: boolean;
  /** Null when the tool installed, or when nothing says why it did not. */
  cause: RunCause | null;
  /** The failed call's error text ('call_failed', 'busy'). */
  error?: string;
}

/** The core's answer to a second run while one is under way; the page shows it as it comes. */
export const busyPrefix = '已经有一个安装正在进行';

export function isBusyError(text: string): boolean {
  return text.startsWith(busyPrefix);
}

const causeTexts: Record<Exclude<RunCause, 'call_failed' | 'busy'>, string> = {
  step_failed: '下载或安装的时候出错了,没装完。下面的日志里写着具体原因。',
  stalled: '下载卡住了:很久没有任何进展,已经自动停下。多半是网络不稳,先确认 VPN / 加速器已经关掉,再点「重试」。',
  time_limit: '装了太久还没装完,已经自动停下。网络慢的时候会这样,可以点「重试」再装一次。',
  not_found: '装完后没检测到它,可能是网络问题没下全。先确认 VPN / 加速器已经关掉,然后重试一次。',
  stopped: '已按你的要求停止,没有装上。',
  start_failed: '没能启动安装程序(系统的命令行打不开),这不是网络问题。',
  no_plan: '没能拿到安装计划,可以点「重试」再试一次。',
};

export const installedText = '装好了,可以用了。';
const unknownText = '没装成功,下面的日志里写着具体原因。';

/** The sentence for one tool's outcome. */
export function outcomeText(outcome: Outcome): string {
  if (outcome.ok) return installedText;
  switch (outcome.cause) {
    case null:
      return unknownText;
    case 'call_failed':
      return `出错了:${outcome.error ?? ''}`;
    case 'busy':
      return outcome.error ?? busyPrefix;
    default:
      return causeTexts[outcome.cause];
  }
}

export interface OutcomeRow {
  /** The tools' names joined with "、". */
  names: string;
  text: string;
  ok: boolean;
}

/** One row per distinct sentence, in the order first met, naming every tool it holds for. */
export function outcomeRows(outcomes: readonly Outcome[]): OutcomeRow[] {
  const rows: Array<{ ids: string[]; text: string; ok: boolean }> = [];
  for (const outcome of outcomes) {
    const text = outcomeText(outcome);
    const row = rows.find((r) => r.text === text);
    if (row) row.ids.push(outcome.id);
    else rows.push({ ids: [outcome.id], text, ok: outcome.ok });
  }
  return rows.map(({ ids, text, ok }) => ({ names: ids.map(toolName).join('、'), text, ok }));
}

/** The failure box's heading: the tools that did not install, or that the user stopped it. */
export function failureHeading(outcomes: readonly Outcome[]): string {
  const failed = outcomes.filter((outcome) => !outcome.ok);
  if (failed.length > 0 && failed.every((outcome) => outcome.cause === 'stopped')) return '已停止安装';
  return failedHeading(failed.map((outcome) => outcome.id));
}
