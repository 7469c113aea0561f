// The run's progress: the bar's width and the texts around it.
import { builtInTools } from '../constants';

export interface Progress {
  /** Tool id being installed, or null before the first. */
  currentTool: string | null;
  /** 1-based position of the current tool among the plans; 0 before the first. */
  position: number;
  /** Title of the step under way; empty until the first step starts. */
  stepTitle: string;
  /** Steps of the current tool that ended successfully. */
  stepsDone: number;
  /** Steps in the current tool's plan. */
  stepCount: number;
}

export const noProgress: Progress = { currentTool: null, position: 0, stepTitle: '', stepsDone: 0, stepCount: 0 };

/**
 * The bar's width in percent: whole shares for the tools before the current
 * one, and the part of the current tool's share its finished steps stand for.
 * The installer builds its plan afresh, so it can report more finished steps
 * than the plan shown had; the current tool never fills more than its share.
 */
export function progressWidth(planCount: number, progress: Progress): number {
  if (planCount <= 0) return 0;
  const share = 1 / planCount;
  const earlier = Math.max(0, progress.position - 1);
  const within = progress.stepCount > 0 ? Math.min(1, progress.stepsDone / progress.stepCount) * share : 0;
  return Math.min(100, Math.round((earlier * share + within) * 100));
}

/** Display name of a tool id: the built-in entry's name, else the id itself. */
export function toolName(id: string): string {
  return builtInTools.find((tool) => tool.id === id)?.name ?? id;
}

/** "（第 2/3 个）" while several plans run; nothing for a single plan. */
export function positionText(planCount: number, position: number): string | null {
  return planCount > 1 ? `（第 ${position}/${planCount} 个）` : null;
}

export function failedHeading(failed: readonly string[]): string {
  return `${failed.map(toolName).join('、')} 没装成功`;
}
