// The frame's tool list: the start-up detection answer, then every detection
// refresh, each applied unless a newer answer is already in.
import { useCallback, useEffect, useState } from 'preact/hooks';
import { builtInTools } from '../constants';
import { detectTools } from '../detection';
import { DetectionOrder, refreshThenGoHome, withDetection } from '../frame-logic';
import type { Startup } from '../startup';
import type { ToolEntry, ToolStatus } from '../types';

export interface ToolList {
  tools: ToolEntry[];
  /** Runs the detection refresh again; resolves once its answer is applied. */
  refresh: () => Promise<void>;
  /** Runs the detection refresh, waits for it, then shows My tools. */
  refreshThenGoHome: () => Promise<void>;
}

export function useToolList(startup: Startup, goHome: () => void): ToolList {
  const [order] = useState(() => new DetectionOrder());
  const [startupTicket] = useState(() => order.issue());
  // An answer already in shows in the first frame; a later one lands when it
  // comes, even one that came between the first frame and the effect below.
  const [inAtStart] = useState(() => startup.detection.settled);
  const [tools, setTools] = useState<ToolEntry[]>(() =>
    inAtStart && order.accepts(startupTicket) ? withDetection(builtInTools, startup.detection.value ?? null) : [...builtInTools],
  );

  const apply = useCallback(
    (ticket: number, statuses: ToolStatus[] | null) => {
      if (order.accepts(ticket)) setTools((current) => withDetection(current, statuses));
    },
    [order],
  );

  useEffect(() => {
    if (!inAtStart) void startup.detection.promise.then((statuses) => apply(startupTicket, statuses));
  }, [startup, startupTicket, apply, inAtStart]);

  const refresh = useCallback(async () => {
    const ticket = order.issue();
    apply(ticket, await detectTools());
  }, [order, apply]);

  const goHomeAfterRefresh = useCallback(() => refreshThenGoHome(refresh, goHome), [refresh, goHome]);

  return { tools, refresh, refreshThenGoHome: goHomeAfterRefresh };
}
