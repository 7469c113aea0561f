// The ordered selection of the pick phase. Only tools that are not installed
// count, judged at the moment of use, since detection can land after the view
// was opened.
import type { ToolEntry } from '../types';

const installedIds = (tools: readonly ToolEntry[]) =>
  new Set(tools.filter((tool) => tool.state === 'installed').map((tool) => tool.id));

/** The selection a new view starts with: every tool not installed, in the built-in order. */
export function initialSelection(tools: readonly ToolEntry[]): string[] {
  return tools.filter((tool) => tool.state !== 'installed').map((tool) => tool.id);
}

/** Unticks a selected tool, or ticks it again at the end of the order. */
export function toggleTool(selection: readonly string[], id: string): string[] {
  return selection.includes(id) ? selection.filter((other) => other !== id) : [...selection, id];
}

/** The selected tools that are not installed now, in selection order: what is counted, checked and installed. */
export function activeSelection(selection: readonly string[], tools: readonly ToolEntry[]): string[] {
  const installed = installedIds(tools);
  return selection.filter((id) => !installed.has(id));
}

/** The label of the pick phase's button. */
export function nextButtonLabel(count: number): string {
  return `下一步:检查网络（已选 ${count} 个）`;
}

/** Nothing is left to add: every tool is installed (not merely unknown). */
export function everyToolInstalled(tools: readonly ToolEntry[]): boolean {
  return tools.length > 0 && tools.every((tool) => tool.state === 'installed');
}
