// Reading the core's answers: anything not of the expected shape is dropped,
// as a failed answer would be.
import type { InstallEvent, InstallPlan, InstallStep, Reachability } from './types';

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

/** One "install-log" payload; kinds the view does not read ("done" among them) give null. */
export function readInstallEvent(payload: unknown): InstallEvent | null {
  if (!isObject(payload)) return null;
  switch (payload.kind) {
    case 'step_start':
      return isString(payload.title) ? { kind: 'step_start', title: payload.title } : null;
    case 'log':
      return isString(payload.line) ? { kind: 'log', line: payload.line } : null;
    case 'step_end':
      return typeof payload.ok === 'boolean' ? { kind: 'step_end', ok: payload.ok } : null;
    default:
      return null;
  }
}

/** The text of a failed call: the core answers a text; anything else is described. */
export function errorText(error: unknown): string {
  if (isString(error)) return error;
  if (error instanceof Error) return error.message;
  return String(error);
}
