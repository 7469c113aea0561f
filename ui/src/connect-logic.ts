// The Connect models view's logic: the relay root, the tool ticks, the
// status machine and the one-by-one apply. The key lives only in this state
// and in the calls it makes: nothing here logs or stores it.
import { failureText, type Call } from './calls';
import { builtInTools, relayChoices } from './constants';
import { countsAsInstalled } from './frame-logic';
import { relayRefusals, relayRoot, trimSpace, type RelayRoot } from './relay-root';
import { rowTone, type TryRow } from './try-logic';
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
  /** What the last complete apply wrote: the tools' marks hold only while the view still shows it. */
  applied: AppliedSettings | null;
  /** Where the view was opened from a tool's failed try, with the step to take; null otherwise. */
  resume: Resume | null;
  /** After a fetch that could not connect: what the network check found ("正在检查网络…" meanwhile); else empty. */
  check: string;
}

/** The relay and model an apply wrote (the key is never kept here). */
export interface AppliedSettings {
  root: string;
  model: string | null;
}

/** A tool sent here by its try's verdict: its relay, and the step that helps. */
export interface Resume {
  id: string;
  step: 'key' | 'model';
  relay: string;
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
    applied: null,
    resume: null,
    check: '',
  };
}

/**
 * The view opened for one tool whose try named the key or the model: on the
 * relay its file names (the offered one by its row, any other as the typed
 * address), with only that tool ticked. The key is never read back from a
 * tool's file, so it is asked for again in its field.
 */
export function resumedConnectState(
  tools: readonly ToolEntry[],
  resume: Resume,
  choices: readonly RelayChoice[] = relayChoices,
): ConnectState {
  const state = initialConnectState(tools, choices);
  const offered = choices.find((choice) => {
    if (choice.custom || choice.baseUrl === '') return false;
    const root = relayRoot(choice.baseUrl);
    return root.ok && root.root === resume.relay;
  });
  const custom = choices.find((choice) => choice.custom);
  const placed = offered ? { choice: offered } : custom ? { choice: custom, customAddress: resume.relay } : {};
  const selection = configurableTools(tools).some((tool) => tool.id === resume.id) ? [resume.id] : state.selection;
  return { ...state, ...placed, selection, resume };
}

/** The line above the key field for a view opened from a verdict. */
export function resumeText(resume: Resume): string {
  const name = toolNames([resume.id]);
  const relay = relayLabel(resume.relay);
  if (resume.step === 'key') {
    return `${name} 现在连的是 ${relay},它说密钥不对。请把新的密钥粘贴到下面,点「获取模型」,再点「一键配好」。`;
  }
  return `${name} 现在连的是 ${relay},它说用不了现在的模型。密钥不会从工具的设置里读出来:请再粘贴一次密钥,点「获取模型」,在第三步换一个模型,再点「一键配好」。`;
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

/** Whether the relay and model shown are the ones the last complete apply wrote. */
export function showsApplied(state: ConnectState): boolean {
  const root = addressRoot(state);
  return state.applied !== null && root.ok && state.applied.root === root.root && state.applied.model === chosenModel(state);
}

/** The closing box shows only over the settings it speaks of. */
export function showsDone(state: ConnectState): boolean {
  return state.status === 'done' && showsApplied(state);
}

export interface RowMark {
  /** `works`: written and answered; `written`: written, its try not in yet; `failed`: written, not answering. */
  tone: 'works' | 'written' | 'failed';
  text: string;
}

/**
 * A tool row's mark, saying what is true now: written with the settings
 * shown and answered, written but not (yet) answering, or nothing when the
 * settings shown were not written to it.
 */
export function rowMark(state: ConnectState, id: string, row: TryRow | undefined): RowMark | null {
  if (!showsApplied(state) || !state.configured.includes(id)) return null;
  if (row === undefined) return { tone: 'written', text: '已写入' };
  switch (rowTone(row)) {
    // Stopped, it neither answered nor failed: what it would do is unknown.
    case 'stopped':
      return { tone: 'written', text: '已写入,试用已停止' };
    case 'works':
      return { tone: 'works', text: '已配好' };
    case 'failed':
      return { tone: 'failed', text: '已写入,试用没通过' };
    default:
      return { tone: 'written', text: '已写入,正在试用' };
  }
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

/** What a failed fetch was about, by the core's words: the key, the connection, or something else. */
export type FetchFailure = 'key' | 'connection' | 'other';

const connectFailure = '连接中转站失败';

export function fetchFailure(text: string): FetchFailure {
  if (text.startsWith(connectFailure) || text.startsWith('无法连接中转站')) return 'connection';
  return text.includes('密钥') ? 'key' : 'other';
}

/**
 * The error box's lines: a connection failure loses the core's general
 * advice, which the network check below it replaces with the measured cause.
 */
export function fetchErrorText(text: string): string {
  return text.startsWith(connectFailure) ? `${connectFailure}。` : text;
}

/** The one piece of advice under a failed fetch; the network's words come only from the check. */
export function fetchErrorHelp(failure: FetchFailure): string {
  if (failure === 'key') return '请确认密钥没有复制错、也确实是这个中转站的密钥;还不行就进群找我们帮忙。';
  return '还不行就进群找我们帮忙。';
}

export const checkingText = '正在检查网络…';

function answered(diagnosis: unknown): diagnosis is { direct_ok?: unknown; working_proxy?: unknown; message?: unknown } {
  if (typeof diagnosis !== 'object' || diagnosis === null) return false;
  const { direct_ok: direct, working_proxy: proxy } = diagnosis as Record<string, unknown>;
  return direct === true || (typeof proxy === 'string' && proxy !== '');
}

/**
 * Why a relay could not be reached, measured: an https address whose http
 * form answers names that cause; one that answers directly points at the
 * address; else the network check's own sentence (the only place that may
 * speak of a VPN, when it found the network to be the cause).
 */
export async function connectFailureCause(call: Call, root: string): Promise<string> {
  let diagnosis: unknown;
  try {
    diagnosis = await call('diagnose_connectivity', { baseUrl: root });
  } catch (error) {
    return failureText(error);
  }
  if (!answered(diagnosis) && root.startsWith('https://')) {
    const plain = `http://${root.slice('https://'.length)}`;
    try {
      if (answered(await call('diagnose_connectivity', { baseUrl: plain }))) {
        return `用 https:// 连不上这个中转站,换成 http:// 却能连上:它多半只支持 http。请把地址改成 ${plain} 再点「获取模型」。`;
      }
    } catch {
      // The first check's words stand.
    }
  }
  if (typeof diagnosis === 'object' && diagnosis !== null && (diagnosis as Record<string, unknown>).direct_ok === true) {
    return '网络能连上这个地址,可它没有回答获取模型的请求:请确认填的是中转站的接口地址。';
  }
  const message = (diagnosis as { message?: unknown } | null)?.message;
  return typeof message === 'string' && message !== '' ? message : '检测网络时出了点问题,请重试。';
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
    resume: Resume | null = null,
  ) {
    this.current = resume ? resumedConnectState(tools, resume, choices) : initialConnectState(tools, choices);
  }

  get state(): ConnectState {
    return this.current;
  }

  chooseRelay(choice: RelayChoice): void {
    this.generation++;
    this.set({ choice, models: [], model: '', status: 'idle', error: '', report: null, check: '' });
  }

  setCustomAddress(customAddress: string): void {
    const before = relayRoot(this.current.customAddress);
    const after = relayRoot(customAddress);
    // Blanks and slashes that leave the relay the same change nothing that was fetched.
    const same = before.ok && after.ok && before.root === after.root;
    this.set({ customAddress, ...(same || !this.current.choice.custom ? {} : this.refetch()) });
  }

  setKey(key: string): void {
    this.set({ key, ...(key.trim() === this.current.key.trim() ? {} : this.refetch()) });
  }

  /**
   * A changed address or key: the models listed were fetched with the old
   * one, so nothing is written until they are fetched again. An error stays
   * shown until the next fetch; an apply under way goes on with what it read.
   */
  private refetch(): Partial<ConnectState> {
    const status = this.current.status;
    if (status !== 'fetching' && status !== 'fetched' && status !== 'done') return {};
    this.generation++;
    return { models: [], model: '', status: 'idle', error: '', report: null };
  }

  chooseModel(model: string): void {
    // Another model than the one written: the apply is still to do.
    const status = this.current.status === 'done' && model !== this.current.model ? 'fetched' : this.current.status;
    this.set({ model, status });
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
    this.set({ status: 'fetching', error: '', report: null, check: '' });
    let error: string;
    try {
      const models = readModels(await this.call('fetch_models', args));
      if (run === this.generation) this.set({ models, model: models[0]?.id ?? '', status: 'fetched' });
      return;
    } catch (failure) {
      error = failureText(failure);
    }
    if (run !== this.generation) return;
    const connection = fetchFailure(error) === 'connection';
    this.set({ status: 'error', error, check: connection ? checkingText : '' });
    if (!connection) return;
    const check = await connectFailureCause(this.call, root.root);
    if (run === this.generation) this.set({ check });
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
    if (outcome.failed === undefined) this.set({ configured: outcome.done, status: 'done', report, applied: { root: root.root, model } });
    else this.set({ status: 'error', error: outcome.failed.text, report });
  }

  /**
   * The tools' files were put back from backups: they no longer hold what
   * the apply wrote, so their marks and tries go, and with the last of them
   * the closing box, and the apply may be done again.
   */
  putBack(ids: readonly string[]): void {
    const configured = this.current.configured.filter((id) => !ids.includes(id));
    if (configured.length === this.current.configured.length) return;
    if (configured.length > 0) {
      this.set({ configured });
      return;
    }
    const status = this.current.status === 'done' ? 'fetched' : this.current.status;
    this.set({ configured, applied: null, report: null, status });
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
