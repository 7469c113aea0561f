// Trying the configured tools: one `try_tool` call per tool, all at once, each
// row moving from "正在试用…" to its verdict, and the closing box that says
// "配好了" only for the tools that answered.

import { builtInTools } from './constants';
import { failureText, type Call } from './calls';

export type TryKind =
  | 'works'
  | 'key'
  | 'model'
  | 'unreachable'
  | 'login'
  | 'too_old'
  | 'not_installed'
  | 'timeout'
  | 'stopped'
  | 'other';

const kinds: readonly TryKind[] = ['works', 'key', 'model', 'unreachable', 'login', 'too_old', 'not_installed', 'timeout', 'stopped', 'other'];

/** What `try_tool` answered. */
export interface TryAnswer {
  ok: boolean;
  kind: TryKind;
  text: string;
  detail: string;
}

/**
 * One tool's row: still trying (since when, in ms of the page's clock, and
 * whether a stop was asked for), or its answer.
 */
export type TryRow = { phase: 'trying'; since?: number; stopping?: boolean } | { phase: 'done'; answer: TryAnswer };

export const tryingText = '正在试用…';
export const worksText = '能用了';
export const retryText = '重试';
export const stopText = '停止';
export const stoppingText = '正在停止…';

/**
 * A verdict that could not reach the relay guesses at a VPN; the network
 * check it offers measures the cause, and only the check's words may speak
 * of one, so the guess is left out.
 */
export function withoutVpnGuess(text: string): string {
  return text.replace(/,或(先)?关掉 VPN \/ 加速器再试。$/, '。');
}

/** The answer as the core sent it; anything else counts as a failed try. */
export function readTryAnswer(answer: unknown): TryAnswer {
  const value = answer as Partial<TryAnswer> | null;
  if (
    value === null ||
    typeof value !== 'object' ||
    typeof value.ok !== 'boolean' ||
    typeof value.text !== 'string' ||
    typeof value.detail !== 'string' ||
    !kinds.includes(value.kind as TryKind)
  ) {
    return { ok: false, kind: 'other', text: '试用的结果看不懂,请重试。', detail: '' };
  }
  const text = value.kind === 'unreachable' ? withoutVpnGuess(value.text) : value.text;
  return { ok: value.ok, kind: value.kind as TryKind, text, detail: value.detail };
}

/** A call that failed as a whole (an unknown tool, an abnormal end). */
export function failedTry(error: unknown): TryAnswer {
  return { ok: false, kind: 'other', text: failureText(error), detail: '' };
}

/** Where the user goes next for a kind; null when a retry is all there is. */
export type NextStep = 'key' | 'model' | 'network' | 'add-tools';

export function nextStep(kind: TryKind): NextStep | null {
  switch (kind) {
    case 'key':
      return 'key';
    case 'model':
      return 'model';
    case 'unreachable':
      return 'network';
    case 'too_old':
    case 'not_installed':
      return 'add-tools';
    default:
      return null;
  }
}

export function nextStepLabel(step: NextStep): string {
  switch (step) {
    case 'key':
      return '回到第二步改密钥';
    case 'model':
      return '回到第三步换模型';
    case 'network':
      return '去做网络检查';
    case 'add-tools':
      return '去「添加工具」';
  }
}

/**
 * Whether trying again can help: a wrong key or a model the relay will not
 * serve stay so until the user changes them.
 */
export function retryable(kind: TryKind): boolean {
  return kind !== 'key' && kind !== 'model';
}

/** The button a failed row offers in place of 重试 when only a change helps. */
export function changeLabel(step: NextStep): string {
  return step === 'key' ? '改密钥' : step === 'model' ? '换模型' : nextStepLabel(step);
}

/** The one button of a row: 停止 while it runs, then 重试 or the change that helps. */
export type RowAction =
  | { act: 'stop'; label: string; disabled: boolean }
  | { act: 'retry'; label: string }
  | { act: 'change'; step: NextStep; label: string };

/**
 * The row's button, if any: 停止 while a try runs (正在停止… once asked, and
 * only where the view can stop it), none once it worked, else 重试 or the
 * change a wrong key or model needs (only where the view can make it).
 */
export function rowAction(row: TryRow | undefined, canStop: boolean, canChange: boolean): RowAction | null {
  if (row === undefined) return null;
  if (row.phase === 'trying') return canStop ? { act: 'stop', label: row.stopping ? stoppingText : stopText, disabled: row.stopping === true } : null;
  if (row.answer.ok) return null;
  const step = retryable(row.answer.kind) ? null : nextStep(row.answer.kind);
  if (step === null) return { act: 'retry', label: retryText };
  return canChange ? { act: 'change', step, label: changeLabel(step) } : null;
}

/** "已等 12 秒" for a try running since `since`; empty in its first second. */
export function waitedText(row: TryRow | undefined, now: number): string {
  if (row?.phase !== 'trying' || row.since === undefined) return '';
  const seconds = Math.floor((now - row.since) / 1000);
  return seconds >= 1 ? `已等 ${seconds} 秒` : '';
}

/**
 * A model verdict for a model the relay itself lists: the relay has it, but
 * not for this tool's kind of requests.
 */
export function modelVerdictText(id: string, model: string): string {
  return `这个中转站列出了 ${model},却没法把它提供给 ${nameOf(id)}(没有给这个工具用的通道)。请在第三步换一个模型,再点「一键配好」。`;
}

/** The row's answer with a model verdict reworded when the relay lists the model. */
export function withModelListed(row: TryRow | undefined, id: string, model: string, listed: readonly string[]): TryRow | undefined {
  if (row?.phase !== 'done' || row.answer.kind !== 'model' || model === '' || !listed.includes(model)) return row;
  return { phase: 'done', answer: { ...row.answer, text: modelVerdictText(id, model) } };
}

/** How a row looks: still trying, answered, failed, or stopped by the user (neither). */
export type RowTone = 'trying' | 'works' | 'failed' | 'stopped';

export function rowTone(row: TryRow | undefined): RowTone {
  if (row === undefined || row.phase === 'trying') return 'trying';
  if (row.answer.kind === 'stopped') return 'stopped';
  return row.answer.ok ? 'works' : 'failed';
}

/**
 * The tool's own last lines, shown under a failed row; empty when there are
 * none, it worked, or it was stopped (cut short, they explain nothing).
 */
export function rowDetail(row: TryRow | undefined): string {
  return rowTone(row) === 'failed' && row?.phase === 'done' ? row.answer.detail.trim() : '';
}

/**
 * A card's next step on My tools: the key and the model are set again on
 * Connect models, so both lead there.
 */
export function cardStepLabel(step: NextStep): string {
  if (step === 'key') return '去「连接模型」改密钥';
  return step === 'model' ? '去「连接模型」换模型' : nextStepLabel(step);
}

/** The row's short status. */
export function rowText(row: TryRow | undefined): string {
  if (row === undefined || row.phase === 'trying') return tryingText;
  return row.answer.ok ? worksText : row.answer.text;
}

function nameOf(id: string): string {
  return builtInTools.find((tool) => tool.id === id)?.name ?? id;
}

export interface ClosingBox {
  /** "配好了!…" naming only the tools that answered; null when none did yet. */
  title: string | null;
  /** One line per tool that did not answer: its name and its one next step. */
  lines: { id: string; text: string; step: NextStep | null }[];
  /** Some tries are still running. */
  pending: boolean;
}

/** The answer's sentence led by the tool's name, once: some sentences name it already. */
function namedText(id: string, text: string): string {
  const name = nameOf(id);
  return text.includes(name) ? text : `${name}:${text}`;
}

export function closingBox(ids: readonly string[], rows: Readonly<Record<string, TryRow>>): ClosingBox {
  const working = ids.filter((id) => rows[id]?.phase === 'done' && (rows[id] as { answer: TryAnswer }).answer.ok);
  const lines: ClosingBox['lines'] = [];
  for (const id of ids) {
    const row = rows[id];
    if (row?.phase === 'done' && !row.answer.ok) {
      lines.push({ id, text: namedText(id, row.answer.text), step: nextStep(row.answer.kind) });
    }
  }
  return {
    title: working.length > 0 ? `配好了!${working.map(nameOf).join('、')} 现在就能用上你选的模型。` : null,
    lines,
    pending: ids.some((id) => rows[id] === undefined || rows[id].phase === 'trying'),
  };
}

/**
 * The tries of one view: each tool tried at once (the waits overlap), a retry
 * of one tool, and answers dropped once the view is gone or a newer try of the
 * same tool started.
 */
export class ToolTries {
  private rows: Record<string, TryRow> = {};
  private runs: Record<string, number> = {};
  private discarded = false;

  constructor(
    private readonly call: Call,
    private readonly onChange: (rows: Readonly<Record<string, TryRow>>) => void,
    private readonly now: () => number = () => Date.now(),
  ) {}

  get state(): Readonly<Record<string, TryRow>> {
    return this.rows;
  }

  /** Tries every tool at once; resolves when every answer is in. */
  async tryAll(ids: readonly string[]): Promise<void> {
    await Promise.all(ids.map((id) => this.tryOne(id)));
  }

  async tryOne(id: string): Promise<void> {
    const run = (this.runs[id] ?? 0) + 1;
    this.runs[id] = run;
    this.set(id, { phase: 'trying', since: this.now() });
    let answer: TryAnswer;
    try {
      answer = readTryAnswer(await this.call('try_tool', { id }));
    } catch (error) {
      answer = failedTry(error);
    }
    if (this.runs[id] === run) this.set(id, { phase: 'done', answer });
  }

  /**
   * Asks the core to stop the tool's running try (`cancel_try`); the try
   * then answers its own "stopped" verdict. A stop that could not be asked
   * for gives the row its 停止 back.
   */
  async stop(id: string): Promise<void> {
    const row = this.rows[id];
    if (row?.phase !== 'trying' || row.stopping) return;
    const run = this.runs[id];
    this.set(id, { ...row, stopping: true });
    try {
      await this.call('cancel_try', { id });
    } catch {
      const now = this.rows[id];
      if (this.runs[id] === run && now?.phase === 'trying') this.set(id, { ...now, stopping: false });
    }
  }

  /** Forgets every row (a new apply starts). */
  clear(): void {
    for (const id of Object.keys(this.runs)) this.runs[id]++;
    this.rows = {};
    if (!this.discarded) this.onChange(this.rows);
  }

  /** The view was left: later answers change nothing. */
  discard(): void {
    this.discarded = true;
  }

  private set(id: string, row: TryRow): void {
    if (this.discarded) return;
    this.rows = { ...this.rows, [id]: row };
    this.onChange(this.rows);
  }
}

/** The heading of the closing box: "配好了!…" for the tools that answered, else where things stand. */
export function closingHeading(box: ClosingBox): string {
  if (box.title !== null) return box.title;
  return box.pending ? '设置已经写好,正在试用每个工具…' : '设置已经写好,可是还没有一个工具试用通过。';
}

/** Under a 配好了 title while other tries run: which tools are still being tried. */
export function stillTryingNote(ids: readonly string[], rows: Readonly<Record<string, TryRow>>): string | null {
  const trying = ids.filter((id) => rowTone(rows[id]) === 'trying');
  return trying.length === 0 ? null : `${trying.map(nameOf).join('、')} 还在试用…`;
}

/** How the closing box looks: all answered, still trying, or some failed. */
export function closingTone(box: ClosingBox): 'works' | 'trying' | 'failed' {
  if (box.lines.length > 0) return 'failed';
  return box.pending ? 'trying' : 'works';
}

/**
 * Applies, then tries every tool the apply configured, all at once. The rows
 * of an earlier apply go first; an apply that failed, did nothing or was
 * overtaken (a relay chosen meanwhile) tries nothing.
 */
export async function applyThenTry(
  view: { apply(): Promise<void>; readonly state: { status: string; configured: readonly string[] } },
  tries: ToolTries,
): Promise<void> {
  const before = view.state;
  tries.clear();
  await view.apply();
  // The same state: the apply had nothing it could do.
  if (view.state !== before && view.state.status === 'done') await tries.tryAll(view.state.configured);
}

/** The network check for the relay a try could not reach: the diagnosis's sentence, or why it could not run. */
export async function checkNetwork(call: Call, baseUrl: string): Promise<string> {
  try {
    const answer = (await call('diagnose_connectivity', { baseUrl })) as { message?: unknown } | null;
    return typeof answer?.message === 'string' && answer.message !== '' ? answer.message : '检测网络时出了点问题,请重试。';
  } catch (error) {
    return failureText(error);
  }
}

/** Each tool whose file names a relay (`configured_relays`), id to relay; the answer read defensively. */
export function connectedRelays(answer: unknown): Record<string, string> {
  const found: Record<string, string> = {};
  if (!Array.isArray(answer)) return found;
  for (const entry of answer) {
    if (typeof entry !== 'object' || entry === null) continue;
    const { id, relay } = entry as Record<string, unknown>;
    if (typeof id === 'string' && typeof relay === 'string' && relay !== '' && !(id in found)) found[id] = relay;
  }
  return found;
}

/** A card's 试一下 shows until a try runs or fails (a failed one has 重试 under the tagline). */
export function canTryAgain(row: TryRow | undefined): boolean {
  return row === undefined || (row.phase === 'done' && row.answer.ok);
}

/** A card gets 试一下 when its command-line tool is installed and its file names a relay. */
/** Of the tools just updated, those whose card can try them now. */
export function updatedToTry(
  updated: readonly string[],
  tools: readonly { id: string; state: string }[],
  relays: Readonly<Record<string, string>>,
): string[] {
  return updated.filter((id) => tools.some((tool) => tool.id === id && canTryCard(tool, relays)));
}

export function canTryCard(tool: { id: string; state: string }, relays: Readonly<Record<string, string>>): boolean {
  return tool.state === 'installed' && Object.hasOwn(relays, tool.id);
}
