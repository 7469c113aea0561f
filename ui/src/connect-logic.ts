// The Connect models view's logic: the base address, the tool ticks, the
// status machine and the one-by-one apply. The key lives only in this state
// and in the calls it makes: nothing here logs or stores it.
import { failureText, type Call } from './calls';
import { builtInTools, relayChoices } from './constants';
import { countsAsInstalled } from './frame-logic';
import type { ModelOption, RelayChoice, ToolEntry } from './types';

export type ConnectStatus = 'idle' | 'fetching' | 'fetched' | 'applying' | 'done' | 'error';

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
}

/** An address without surrounding white space and without trailing slashes. */
export function trimBaseAddress(text: string): string {
  return text.trim().replace(/\/+$/, '');
}

export function baseAddress(state: ConnectState): string {
  return trimBaseAddress(state.choice.custom ? state.customAddress : state.choice.baseUrl);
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
  };
}

export function canFetch(state: ConnectState): boolean {
  return state.status !== 'fetching' && state.key.trim() !== '' && baseAddress(state) !== '';
}

export function canApply(state: ConnectState): boolean {
  return state.status !== 'applying' && state.selection.length > 0;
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

export function modelCountText(count: number): string {
  return `共 ${count} 个可用模型。不确定就用默认的,通常是最好的那个。`;
}

export function applyButtonText(count: number, status: ConnectStatus): string {
  return status === 'applying' ? '正在配置…' : `一键配好（${count} 个工具）`;
}

export function doneText(configured: readonly string[]): string {
  const names = configured.map((id) => builtInTools.find((tool) => tool.id === id)?.name ?? id);
  return `配好了!${names.join('、')} 现在就能用上你选的模型。`;
}

/** The models of a `fetch_models` answer; elements that are not models are skipped. */
export function readModels(answer: unknown): ModelOption[] {
  if (!Array.isArray(answer)) return [];
  const models: ModelOption[] = [];
  for (const entry of answer) {
    if (typeof entry !== 'object' || entry === null) continue;
    const { id, display_name: name } = entry as Record<string, unknown>;
    if (typeof id !== 'string') continue;
    models.push({ id, display_name: typeof name === 'string' ? name : id });
  }
  return models;
}

export interface ApplyOutcome {
  /** The ids configured, in order. */
  done: string[];
  /** The first failure's text; absent when every call succeeded. */
  error?: string;
}

/** Applies to one tool after the other, each call waiting for the one before; stops at the first failure. */
export async function applyInOrder(ids: readonly string[], applyOne: (id: string) => Promise<unknown>): Promise<ApplyOutcome> {
  const done: string[] = [];
  for (const id of ids) {
    try {
      await applyOne(id);
    } catch (error) {
      return { done, error: failureText(error) };
    }
    done.push(id);
  }
  return { done };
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
    this.set({ choice, models: [], model: '', status: 'idle', error: '' });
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
    if (!canFetch(this.current)) return;
    const args = { baseUrl: baseAddress(this.current), apiKey: this.current.key.trim() };
    const run = ++this.generation;
    this.set({ status: 'fetching', error: '' });
    try {
      const models = readModels(await this.call('fetch_models', args));
      if (run === this.generation) this.set({ models, model: models[0]?.id ?? '', status: 'fetched' });
    } catch (error) {
      if (run === this.generation) this.set({ status: 'error', error: failureText(error) });
    }
  }

  async apply(): Promise<void> {
    if (!canApply(this.current)) return;
    const state = this.current;
    const baseUrl = baseAddress(state);
    const apiKey = state.key.trim();
    const model = state.model === '' ? null : state.model;
    const run = ++this.generation;
    this.set({ status: 'applying', error: '' });
    const outcome = await applyInOrder(state.selection, (id) => this.call('apply_relay', { id, baseUrl, apiKey, model }));
    if (run !== this.generation) return;
    if (outcome.error === undefined) this.set({ configured: outcome.done, status: 'done' });
    else this.set({ status: 'error', error: outcome.error });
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
