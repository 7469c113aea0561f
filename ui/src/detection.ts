import { invoke } from './bridge';
import type { ToolStatus } from './types';

/** One `detect_all` call; null stands for a failed call, which marks every tool not installed. */
export function detectTools(): Promise<ToolStatus[] | null> {
  return invoke<ToolStatus[]>('detect_all').catch(() => null);
}
