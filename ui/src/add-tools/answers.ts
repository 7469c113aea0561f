// Reading the core's answers: anything not of the expected shape is dropped,
// as a failed answer would be.
import type { Cause, CoreOutcome, InstallEvent, InstallPlan, InstallStatus, InstallStep, Reachability } from './types';

const isObject = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null;
const isString = (value: unknown): value is string => typeof value === 'string';

function readReachability(value: unknown): Reachability | null {
  if (!isObject(value) || !isString(value.label) || !isString(value.url) || typeof value.reachable !== 'boolean') {
    return null;
  }
  const latency = typeof value.latency_ms === 'number' && Number.isFinite(value.latency_ms) ? value.latency_ms : null;
  return { label: value.label, url: value.url, reachable: value.reachable, latency_ms: latency };
}

/** The rows of a `check_network` answer; an answer that is no list gives none. */
export function readReachabilities(value: unknown): Reachability[] {
  if (!Array.isArray(value)) return [];
  return value.map(readReachability).filter((row): row is Reachability => row !== null);
}

function readStep(value: unknown): InstallStep | null {
  if (!isObject(value) || !isString(value.title)) return null;
  return { title: value.title, explain: isString(value.explain) ? value.explain : '' };
}

/** One `get_install_plan` answer, or null when it is not a plan. */
export function readPlan(value: unknown): InstallPlan | null {
  if (!isObject(value) || !isString(value.tool) || !Array.isArray(value.steps)) return null;
  const steps = value.steps.map(readStep);
  if (steps.some((step) => step === null)) return null;
  const notices = Array.isArray(value.notices) ? value.notices.filter(isString) : [];
  return { tool: value.tool, steps: steps as InstallStep[], notices };
}

const causes: readonly Cause[] = ['step_failed', 'stalled', 'time_limit', 'stopped', 'not_found', 'start_failed'];

/** A cause the page knows; any other value (a newer core's) is no cause at all. */
function readCause(value: unknown): Cause | null {
  return causes.find((cause) => cause === value) ?? null;
}

/** One "install-log" payload; kinds the view does not read give null. */
export function readInstallEvent(payload: unknown): InstallEvent | null {
  if (!isObject(payload)) return null;
  switch (payload.kind) {
    case 'step_start':
      return isString(payload.title) ? { kind: 'step_start', title: payload.title } : null;
    case 'log':
      return isString(payload.line) ? { kind: 'log', line: payload.line } : null;
    case 'step_end':
      return typeof payload.ok === 'boolean' ? { kind: 'step_end', ok: payload.ok } : null;
    case 'done':
      return typeof payload.ok === 'boolean' ? { kind: 'done', ok: payload.ok, cause: payload.ok ? null : readCause(payload.cause) } : null;
    default:
      return null;
  }
}

function readOutcome(value: unknown): CoreOutcome | null {
  if (!isObject(value) || !isString(value.id) || typeof value.ok !== 'boolean') return null;
  return { id: value.id, ok: value.ok, cause: value.ok ? null : readCause(value.cause) };
}

/** The answer of `install_status`, or null when it is not one. */
export function readInstallStatus(value: unknown): InstallStatus | null {
  if (!isObject(value) || typeof value.active !== 'boolean') return null;
  const queue = Array.isArray(value.queue) ? value.queue.filter(isString) : [];
  const tool = isString(value.tool) ? value.tool : null;
  return {
    active: value.active,
    tool,
    // The tool under way belongs to the queue, whatever the answer says.
    queue: tool !== null && !queue.includes(tool) ? [...queue, tool] : queue,
    outcomes: Array.isArray(value.outcomes) ? value.outcomes.map(readOutcome).filter((o): o is CoreOutcome => o !== null) : [],
    cancelled: value.cancelled === true,
    events: Array.isArray(value.events) ? value.events : [],
  };
}

/** The text of a failed call: the core answers a text; anything else is described. */
export function errorText(error: unknown): string {
  if (isString(error)) return error;
  if (error instanceof Error) return error.message;
  return String(error);
}
