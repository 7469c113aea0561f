// The Connect models view's logic: the relay root, the tool ticks, the
// status machine and the one-by-one apply. The key lives only in this state
// and in the calls it makes: nothing here logs or stores it.
import { failureText, type Call } from './calls';
import { builtInTools, relayChoices } from './constants';
import { countsAsInstalled } from './frame-logic';
import { relayRefusals, relayRoot, trimSpace, type RelayRoot } from './relay-root';
import type { ModelOption, RelayChoice, ToolEntry } from './types';

export type ConnectStatus = 'idle' | 'fetching' | 'fetched' | 'applying' | 'done' | 'error';

/** What the last apply did, tool by tool. */
export interface ApplyReport {
  /** Configured, in order. */
  done: string[];
  /** The tool whose call failed, with the failure text; absent when none failed. */
  failed?: { id: string; text: string };
  /** Ticked but not tried because an earlier tool failed. */
  notTried: string[];
  /** Ticked but left out because they cannot work without a model. */
  skipped: string[];
}

export interface ConnectState {
  choice: RelayChoice;
  customAddress: string;
  key: string;
  models: ModelOption[];
  /** The chosen model's id, or empty. */
  model: string;
  status: ConnectStatus;
  error: string;
  /** Ticked tool ids, in the order they were ticked. */
  selection: string[];
  /** The tools the last complete apply configured. */
  configured: string[];
  /** The last apply's outcome; cleared by a relay choice or a fetch. */
  report: ApplyReport | null;
}

/** The chosen relay's address as given, without white space at the ends. */
export function givenAddress(state: ConnectState): string {
  return trimSpace(state.choice.custom ? state.customAddress : state.choice.baseUrl);
}

/** The root of the chosen relay's address, or why it cannot be used. */
export function addressRoot(state: ConnectState): RelayRoot {
  return relayRoot(givenAddress(state));
}

export interface AddressNote {
  kind: 'root' | 'refused';
  text: string;
}

/**
 * The quiet line under the custom address: the root once it differs from what
 * was typed, or the sentence refusing the address. An empty field says so only
 * once a key is in, when it is all that keeps "获取模型" from working.
 */
export function addressNote(state: ConnectState): AddressNote | null {
  if (!state.choice.custom) return null;
  const root = relayRoot(state.customAddress);
  if (root.ok) {
    return root.root === trimSpace(state.customAddress) ? null : { kind: 'root', text: `实际使用的地址:${root.root}` };
  }
  if (root.refusal === relayRefusals.empty && state.key.trim() === '') return null;
  return { kind: 'refused', text: root.refusal };
}

/** The first recommended choice, else the first. */
export function firstChoice(choices: readonly RelayChoice[]): RelayChoice {
  return choices.find((choice) => choice.recommended) ?? choices[0];
}

/** The tools that can be configured: those counting as installed, in the list's order. */
export function configurableTools(tools: readonly ToolEntry[]): ToolEntry[] {
  return tools.filter(countsAsInstalled);
}

/** Ticking adds at the end, unticking removes. */
export function toggled(selection: readonly string[], id: string): string[] {
  return selection.includes(id) ? selection.filter((entry) => entry !== id) : [...selection, id];
}

export function initialConnectState(tools: readonly ToolEntry[], choices: readonly RelayChoice[] = relayChoices): ConnectState {
  return {
    choice: firstChoice(choices),
    customAddress: '',
    key: '',
    models: [],
    model: '',
    status: 'idle',
    error: '',
    selection: configurableTools(tools).map((tool) => tool.id),
    configured: [],
    report: null,
  };
}

/** Tools whose settings are of no use without a model: they are never applied without one. */
export const toolsNeedingModel: readonly string[] = ['openclaw'];

/** The chosen model as `apply_relay` takes it: null when none is chosen. */
export function chosenModel(state: ConnectState): string | null {
  return state.model.trim() === '' ? null : state.model;
}

/** Why a tool's row cannot be applied as things stand, or null when it can. */
export function toolHold(state: ConnectState, id: string): string | null {
  if (chosenModel(state) === null && toolsNeedingModel.includes(id)) {
    return '必须选定一个模型才能用;上面还没有可选的模型,这次先不配置它。';
  }
  return null;
}

/** The ticked tools that an apply sends, in their order. */
export function toolsToApply(state: ConnectState): string[] {
  return state.selection.filter((id) => toolHold(state, id) === null);
}

export function canFetch(state: ConnectState): boolean {
  return state.status !== 'fetching' && state.key.trim() !== '' && addressRoot(state).ok;
}

export function canApply(state: ConnectState): boolean {
  return state.status !== 'applying' && addressRoot(state).ok && toolsToApply(state).length > 0;
}

/** Steps three and four show only once models were fetched, and never over an error. */
export function showsModelSteps(status: ConnectStatus): boolean {
  return status === 'fetched' || status === 'applying' || status === 'done';
}

export function fetchButtonText(status: ConnectStatus): string {
  return status === 'fetching' ? '正在获取…' : '获取模型';
}

export function keyHint(choice: RelayChoice): string {
  const privacy = '密钥只保存在你自己电脑上,不会上传。';
  return choice.custom ? privacy : `还没有密钥?在${choice.name}注册后即可获取。${privacy}`;
}

export interface KeyHintParts {
  /** The sentence that opens the relay's site, when the relay has one to register at. */
  link: { text: string; url: string } | null;
  rest: string;
}

/** The key hint, its first sentence a link to the relay's site for the maker's relay. */
export function keyHintParts(choice: RelayChoice): KeyHintParts {
  const privacy = '密钥只保存在你自己电脑上,不会上传。';
  if (choice.custom || choice.baseUrl === '') return { link: null, rest: privacy };
  return { link: { text: `还没有密钥?在${choice.name}注册后即可获取`, url: choice.baseUrl }, rest: `。${privacy}` };
}

/**
 * The second click of a double click: the first one already applies, and
 * the settings it writes need writing once.
 */
export function isRepeatClick(detail: number): boolean {
  return detail > 1;
}

/** One tool's relay as its configuration file names it (`configured_relays`). */
export interface ConfiguredRelay {
  id: string;
  relay: string;
}

export function readConfiguredRelays(answer: unknown): ConfiguredRelay[] {
  if (!Array.isArray(answer)) return [];
  return answer.flatMap((entry) => {
    if (typeof entry !== 'object' || entry === null) return [];
    const { id, relay } = entry as Record<string, unknown>;
    return typeof id === 'string' && typeof relay === 'string' && relay !== '' ? [{ id, relay }] : [];
  });
}

/** A relay root as the user knows it: the offered relay by its name, any other by its address. */
export function relayLabel(root: string, choices: readonly RelayChoice[] = relayChoices): string {
  for (const choice of choices) {
    if (choice.custom || choice.baseUrl === '') continue;
    const offered = relayRoot(choice.baseUrl);
    if (offered.ok && offered.root === root) return choice.name;
  }
  return root;
}

/** "Claude Code · Qelvo的中转站", for each built-in tool with a relay set, in the built-in order. */
export function configuredRelayLines(relays: readonly ConfiguredRelay[], choices: readonly RelayChoice[] = relayChoices): string[] {
  return builtInTools.flatMap((tool) => {
    const found = relays.find((entry) => entry.id === tool.id);
    return found ? [`${tool.name} · ${relayLabel(found.relay, choices)}`] : [];
  });
}

export function modelCountText(count: number): string {
  return `共 ${count} 个可用模型。不确定就用默认的,通常是最好的那个。`;
}

export function applyButtonText(count: number, status: ConnectStatus): string {
  return status === 'applying' ? '正在配置…' : `一键配好（${count} 个工具）`;
}

/** The tools' names joined by "、". */
export function toolNames(ids: readonly string[]): string {
  return ids.map((id) => builtInTools.find((tool) => tool.id === id)?.name ?? id).join('、');
}

export function doneText(configured: readonly string[]): string {
  return `配好了!${toolNames(configured)} 现在就能用上你选的模型。`;
}

function skippedLines(report: ApplyReport): string[] {
  return report.skipped.length === 0 ? [] : [`${toolNames(report.skipped)} 这次没有配置:必须选定一个模型才能用。`];
}

/** What the done box adds under "配好了!": the ticked tools left out. */
export function doneNotes(report: ApplyReport | null): string[] {
  return report === null ? [] : skippedLines(report);
}

export interface ReportLine {
  /** `done`: configured; `failed`: the call that failed; `left`: not configured this time. */
  tone: 'done' | 'failed' | 'left';
  text: string;
}

/**
 * The error box of a failed apply, in the order the tools were taken: what
 * is configured all the same, the failure, then what was not configured.
 */
export function applyFailureLines(report: ApplyReport): ReportLine[] {
  if (report.failed === undefined) return [];
  const lines: ReportLine[] = [];
  if (report.done.length > 0) {
    lines.push({ tone: 'done', text: `${toolNames(report.done)} 已经配好,现在就能用上你选的模型。` });
  }
  lines.push({ tone: 'failed', text: `${toolNames([report.failed.id])} 没配好:${report.failed.text}` });
  if (report.notTried.length > 0) {
    lines.push({ tone: 'left', text: `${toolNames(report.notTried)} 还没有配置:前一个工具出错后就停下了。` });
  }
  return [...lines, ...skippedLines(report).map((text) => ({ tone: 'left' as const, text }))];
}

/**
 * The models of a `fetch_models` answer. Elements that are not models are
 * skipped, and so are blank ids: the core takes a blank model for none, so
 * offering one would only hide that no model is chosen. A blank name shows the id.
 */
export function readModels(answer: unknown): ModelOption[] {
  if (!Array.isArray(answer)) return [];
  const models: ModelOption[] = [];
  for (const entry of answer) {
    if (typeof entry !== 'object' || entry === null) continue;
    const { id, display_name: name } = entry as Record<string, unknown>;
    if (typeof id !== 'string' || id.trim() === '') continue;
    models.push({ id, display_name: typeof name === 'string' && name.trim() !== '' ? name : id });
  }
  return models;
}

export interface ApplyOutcome {
  /** The ids configured, in order. */
  done: string[];
  /** The first failing id and its failure text; absent when every call succeeded. */
  failed?: { id: string; text: string };
  /** The ids after the failing one, never tried. */
  notTried: string[];
}

/** Applies to one tool after the other, each call waiting for the one before; stops at the first failure. */
export async function applyInOrder(ids: readonly string[], applyOne: (id: string) => Promise<unknown>): Promise<ApplyOutcome> {
  const done: string[] = [];
  for (const [index, id] of ids.entries()) {
    try {
      await applyOne(id);
    } catch (error) {
      return { done, failed: { id, text: failureText(error) }, notTried: ids.slice(index + 1) };
    }
    done.push(id);
  }
  return { done, notTried: [] };
}

/**
 * The view's state and actions. Every change goes to `onChange` as a new
 * state object. An answer that a later action superseded (a relay chosen
 * while fetching, a second fetch) or that arrives after `discard` changes
 * nothing; calls already made go on in the core.
 */
export class ConnectModel {
  private current: ConnectState;
  private generation = 0;
  private discarded = false;

  constructor(
    tools: readonly ToolEntry[],
    private readonly call: Call,
    private readonly onChange: (state: ConnectState) => void,
    choices: readonly RelayChoice[] = relayChoices,
  ) {
    this.current = initialConnectState(tools, choices);
  }

  get state(): ConnectState {
    return this.current;
  }

  chooseRelay(choice: RelayChoice): void {
    this.generation++;
    this.set({ choice, models: [], model: '', status: 'idle', error: '', report: null });
  }

  setCustomAddress(customAddress: string): void {
    this.set({ customAddress });
  }

  setKey(key: string): void {
    this.set({ key });
  }

  chooseModel(model: string): void {
    this.set({ model });
  }

  toggleTool(id: string): void {
    this.set({ selection: toggled(this.current.selection, id) });
  }

  async fetchModels(): Promise<void> {
    const root = addressRoot(this.current);
    if (!canFetch(this.current) || !root.ok) return;
    // The address goes as given: the core takes its root by the same rule, and
    // taking a root twice could drop a second "/v1" ("…/v1/v1").
    const args = { baseUrl: givenAddress(this.current), apiKey: this.current.key.trim() };
    const run = ++this.generation;
    this.set({ status: 'fetching', error: '', report: null });
    try {
      const models = readModels(await this.call('fetch_models', args));
      if (run === this.generation) this.set({ models, model: models[0]?.id ?? '', status: 'fetched' });
    } catch (error) {
      if (run === this.generation) this.set({ status: 'error', error: failureText(error) });
    }
  }

  async apply(): Promise<void> {
    const state = this.current;
    const root = addressRoot(state);
    if (!canApply(state) || !root.ok) return;
    const baseUrl = givenAddress(state);
    const apiKey = state.key.trim();
    const model = chosenModel(state);
    const ids = toolsToApply(state);
    const skipped = state.selection.filter((id) => !ids.includes(id));
    const run = ++this.generation;
    this.set({ status: 'applying', error: '', report: null });
    const outcome = await applyInOrder(ids, (id) => this.call('apply_relay', { id, baseUrl, apiKey, model }));
    if (run !== this.generation) return;
    const report: ApplyReport = { ...outcome, skipped };
    if (outcome.failed === undefined) this.set({ configured: outcome.done, status: 'done', report });
    else this.set({ status: 'error', error: outcome.failed.text, report });
  }

  /** The view was left: later answers change nothing. */
  discard(): void {
    this.discarded = true;
    this.generation++;
  }

  private set(change: Partial<ConnectState>): void {
    if (this.discarded) return;
    this.current = { ...this.current, ...change };
    this.onChange(this.current);
  }
}
