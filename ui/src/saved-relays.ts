// The saved relays of Connect models: reading the core's list, the lines a
// relay's card shows, and the actions (check, rename, remove, point tools at
// it, then try them). No key ever reaches this module: the core reads a
// saved relay's key itself.
import { failureText, type Call } from './calls';
import { builtInTools } from './constants';
import { toolNames } from './connect-logic';

/** What the last check said of one tool. */
export interface RelayVerdict {
  id: string;
  ok: boolean;
  text: string;
  /** Milliseconds to the first token; null when none came. */
  firstTokenMs: number | null;
}

export interface RelayBalance {
  total: number;
  used: number;
  remaining: number;
}

export interface RelayCheck {
  verdicts: RelayVerdict[];
  balance: RelayBalance | null;
}

/** One saved relay as `list_relays` answers it (its key stays in the core). */
export interface SavedRelay {
  id: string;
  name: string;
  host: string;
  relay: string;
  models: string[];
  model: string;
  keyIn: 'keychain' | 'file';
  check: RelayCheck | null;
  /** The tools whose files point at it. */
  tools: string[];
}

const text = (value: unknown): string => (typeof value === 'string' ? value : '');
const strings = (value: unknown): string[] => (Array.isArray(value) ? value.filter((entry): entry is string => typeof entry === 'string') : []);
const finite = (value: unknown): number | null => (typeof value === 'number' && Number.isFinite(value) ? value : null);

function readBalance(value: unknown): RelayBalance | null {
  if (typeof value !== 'object' || value === null) return null;
  const { total, used, remaining } = value as Record<string, unknown>;
  const [t, u, r] = [finite(total), finite(used), finite(remaining)];
  return t === null || u === null || r === null ? null : { total: t, used: u, remaining: r };
}

/** A check's answer (`check_relay`, or a list entry's `check`); null when it holds no verdicts. */
export function readCheck(value: unknown): RelayCheck | null {
  if (typeof value !== 'object' || value === null) return null;
  const { tools, balance } = value as Record<string, unknown>;
  if (!Array.isArray(tools)) return null;
  const verdicts = tools.flatMap((entry): RelayVerdict[] => {
    if (typeof entry !== 'object' || entry === null) return [];
    const { id, ok, text: said, first_token_ms: ms } = entry as Record<string, unknown>;
    if (typeof id !== 'string' || typeof ok !== 'boolean') return [];
    return [{ id, ok, text: text(said), firstTokenMs: finite(ms) }];
  });
  return { verdicts, balance: readBalance(balance) };
}

/** One entry of `list_relays` (or the answer of `save_relay` / `rename_relay`); null when it is not one. */
export function readSavedRelay(value: unknown): SavedRelay | null {
  if (typeof value !== 'object' || value === null) return null;
  const entry = value as Record<string, unknown>;
  const id = text(entry.id);
  const relay = text(entry.relay);
  if (id === '' || relay === '') return null;
  return {
    id,
    name: text(entry.name) || text(entry.host) || relay,
    host: text(entry.host),
    relay,
    models: strings(entry.models),
    model: text(entry.model),
    keyIn: entry.key_in === 'file' ? 'file' : 'keychain',
    check: readCheck(entry.check),
    tools: strings(entry.tools),
  };
}

export function readSavedRelays(answer: unknown): SavedRelay[] {
  if (!Array.isArray(answer)) return [];
  return answer.flatMap((entry) => {
    const relay = readSavedRelay(entry);
    return relay ? [relay] : [];
  });
}

/** "12 个模型"; nothing when the relay listed none yet. */
export function modelCountLabel(relay: SavedRelay): string {
  return relay.models.length === 0 ? '' : `${relay.models.length} 个模型`;
}

/** "余额 12.5" from the last check; nothing where the relay publishes none. */
export function balanceLabel(check: RelayCheck | null): string {
  if (!check?.balance) return '';
  const amount = Math.round(check.balance.remaining * 100) / 100;
  return `余额 ${amount}`;
}

/** The card's line under the name: host, model count, balance. A relay still named after its host shows the host once, as its name. */
export function relayFacts(relay: SavedRelay): string {
  const where = relay.host || relay.relay;
  const host = relay.name === where ? '' : where;
  return [host, modelCountLabel(relay), balanceLabel(relay.check)].filter((part) => part !== '').join(' · ');
}

/** Which tools use it, in the built-in order. */
export function usersLine(relay: SavedRelay): string {
  const ids = builtInTools.map((tool) => tool.id).filter((id) => relay.tools.includes(id));
  return ids.length === 0 ? '还没有工具在用它' : `${toolNames(ids)} 在用它`;
}

/** "首字 0.8 秒", or "首字 320 毫秒" under a second. */
export function firstTokenLabel(ms: number): string {
  if (ms < 1000) return `首字 ${Math.round(ms)} 毫秒`;
  return `首字 ${Math.round(ms / 100) / 10} 秒`;
}

export interface VerdictLine {
  id: string;
  ok: boolean;
  text: string;
}

/** The last check's verdict per tool, in the built-in order. */
export function verdictLines(check: RelayCheck | null): VerdictLine[] {
  if (!check) return [];
  return builtInTools.flatMap((tool): VerdictLine[] => {
    const verdict = check.verdicts.find((entry) => entry.id === tool.id);
    if (!verdict) return [];
    if (!verdict.ok) return [{ id: tool.id, ok: false, text: `${tool.name}:${verdict.text || '用不了'}` }];
    const timing = verdict.firstTokenMs === null ? '' : ` · ${firstTokenLabel(verdict.firstTokenMs)}`;
    return [{ id: tool.id, ok: true, text: `${tool.name}:能用${timing}` }];
  });
}

/** Why the last check says this relay cannot serve a tool; null when it can or was not checked. */
export function refusal(relay: SavedRelay, id: string): string | null {
  const verdict = relay.check?.verdicts.find((entry) => entry.id === id);
  return verdict && !verdict.ok ? verdict.text || '上次检查时这个中转站用不了' : null;
}

/** The confirmation before a relay is removed: what becomes of the tools still on it. */
export function removeQuestion(relay: SavedRelay, others: readonly SavedRelay[]): string {
  const head = `删掉「${relay.name}」?它的密钥也会从这台电脑上删掉。`;
  const users = builtInTools.map((tool) => tool.id).filter((id) => relay.tools.includes(id));
  if (users.length === 0) return head;
  const names = toolNames(users);
  if (others.length === 0) {
    return `${head}${names} 现在连着它:删掉后它们的设置里不再有这个中转站,要重新连接模型才能用。`;
  }
  return `${head}${names} 现在连着它:可以先把它们换到另一个中转站再删;直接删掉的话,它们要重新连接模型才能用。`;
}

/** One tool's outcome of a switch: written (then tried), refused by the core, or held back by the check. */
export interface SwitchRow {
  id: string;
  ok: boolean;
  text: string;
}

/** The per-tool answer of `switch_relay`: `{"id","ok","text",…}` each; a tool missing from it did not change. */
export function readSwitchAnswer(answer: unknown, sent: readonly string[]): SwitchRow[] {
  const rows = Array.isArray(answer) ? answer : [];
  return sent.map((id) => {
    const found = rows.find((entry) => typeof entry === 'object' && entry !== null && (entry as Record<string, unknown>).id === id) as
      | Record<string, unknown>
      | undefined;
    if (!found || typeof found.ok !== 'boolean') return { id, ok: false, text: '没有得到回答,这个工具的设置没有改。' };
    return { id, ok: found.ok, text: text(found.text) };
  });
}

export interface SwitchPlan {
  /** Sent to `switch_relay`, in the built-in order. */
  send: string[];
  /** Left out: the last check says this relay cannot serve them. */
  held: SwitchRow[];
}

/** Which of `ids` are pointed at `relay`: every one its last check did not refuse. */
export function switchPlan(relay: SavedRelay, ids: readonly string[]): SwitchPlan {
  const ordered = builtInTools.map((tool) => tool.id).filter((id) => ids.includes(id));
  const send: string[] = [];
  const held: SwitchRow[] = [];
  for (const id of ordered) {
    const why = refusal(relay, id);
    if (why === null) send.push(id);
    else held.push({ id, ok: false, text: `没有换:${why}` });
  }
  return { send, held };
}

/** The label of the button pointing every tool at a relay. */
export function switchAllLabel(relay: SavedRelay, installed: readonly string[]): string {
  return installed.every((id) => relay.tools.includes(id)) ? '所有工具都在用它' : '所有工具都用它';
}

export interface SavedRelaysState {
  relays: SavedRelay[];
  /** The relay a call is under way for, with what: one at a time per relay. */
  busy: Record<string, 'checking' | 'switching' | 'renaming' | 'removing'>;
  /** The failure text of the last action per relay. */
  errors: Record<string, string>;
  /** What the last switch did per relay, tool by tool. */
  switched: Record<string, SwitchRow[]>;
  /** Said once, when a key went to a file because no keychain answered. */
  keyNotice: string;
  /** What the last removal said of the tools' files. */
  removed: string[];
  /** A relay is being saved (a keychain may take a while to answer). */
  saving: boolean;
}

export function initialSavedRelaysState(): SavedRelaysState {
  return { relays: [], busy: {}, errors: {}, switched: {}, keyNotice: '', removed: [], saving: false };
}

/** What `save_relay` takes after a successful model fetch: the address as given, the key, the models. */
export interface RelayToSave {
  baseUrl: string;
  apiKey: string;
  models: string[];
  model: string | null;
}

const keyNoticesShown = new Set<string>();

/**
 * The saved relays' state and actions. Every change goes to `onChange`; after
 * `discard` nothing changes. Tries go through `tryTools`, the view's own try
 * flow, once a switch wrote a tool's file.
 */
export class SavedRelaysModel {
  private current = initialSavedRelaysState();
  private discarded = false;
  private loads = 0;

  constructor(
    private readonly call: Call,
    private readonly onChange: (state: SavedRelaysState) => void,
    private readonly tryTools: (ids: string[]) => void = () => undefined,
    /** Tools whose files now point elsewhere (switched, or their relay removed). */
    private readonly repointed: (ids: string[]) => void = () => undefined,
    /** Key notices already shown while the page lives: each is said once. */
    private readonly noticesShown: Set<string> = keyNoticesShown,
  ) {}

  get state(): SavedRelaysState {
    return this.current;
  }

  /** Reads the list again; a failed read keeps what is shown. */
  async load(): Promise<void> {
    const run = ++this.loads;
    try {
      const relays = readSavedRelays(await this.call('list_relays', {}));
      if (run === this.loads) this.set({ relays });
    } catch {
      // The list shown stays; the next action reads it again.
    }
  }

  /** Saves the relay whose models were just fetched; its key goes to the core only. */
  async save(relay: RelayToSave): Promise<void> {
    this.set({ saving: true });
    try {
      const answer = await this.call('save_relay', { ...relay });
      const notice = (answer as { key_notice?: unknown } | null)?.key_notice;
      if (typeof notice === 'string' && notice !== '' && !this.noticesShown.has(notice)) {
        this.noticesShown.add(notice);
        this.set({ keyNotice: notice });
      }
    } catch (error) {
      this.set({ keyNotice: `没能保存这个中转站:${failureText(error)}` });
    }
    await this.load();
    this.set({ saving: false });
  }

  dismissKeyNotice(): void {
    this.set({ keyNotice: '' });
  }

  async check(id: string): Promise<void> {
    await this.act(id, 'checking', async () => {
      const found = readCheck(await this.call('check_relay', { id }));
      if (found) this.patch(id, { check: found });
    });
  }

  async rename(id: string, name: string): Promise<void> {
    const trimmed = name.trim();
    const relay = this.find(id);
    if (!relay || trimmed === '' || trimmed === relay.name) return;
    await this.act(id, 'renaming', async () => {
      const renamed = readSavedRelay(await this.call('rename_relay', { id, name: trimmed }));
      this.patch(id, { name: renamed?.name ?? trimmed });
    });
  }

  /** Removes a relay; with `moveTo`, the tools still on it are pointed at that one first (and tried). */
  async remove(id: string, moveTo: string | null = null): Promise<void> {
    const relay = this.find(id);
    if (!relay) return;
    if (moveTo !== null && relay.tools.length > 0) {
      const target = this.find(moveTo);
      if (!target) return;
      await this.pointAt(moveTo, relay.tools);
      if (this.current.switched[moveTo]?.some((row) => !row.ok)) return;
    }
    await this.act(id, 'removing', async () => {
      const answer = await this.call('remove_relay', { id });
      const entries = (answer as { tool_entries?: unknown } | null)?.tool_entries;
      const lines = Array.isArray(entries)
        ? entries.flatMap((entry) => {
            const { ok, text: said } = (entry ?? {}) as Record<string, unknown>;
            return ok === false && typeof said === 'string' && said !== '' ? [said] : [];
          })
        : [];
      const still = this.find(id)?.tools ?? [];
      if (still.length > 0) this.repointed(still);
      const { [id]: _gone, ...switched } = this.current.switched;
      this.set({ relays: this.current.relays.filter((entry) => entry.id !== id), removed: lines, switched });
    });
    await this.load();
  }

  /** Points `ids` at the relay (those its last check refused are left out), then tries each one written. */
  async pointAt(id: string, ids: readonly string[]): Promise<void> {
    const relay = this.find(id);
    if (!relay) return;
    const plan = switchPlan(relay, ids);
    this.set({ switched: { ...this.current.switched, [id]: plan.held } });
    if (plan.send.length === 0) return;
    await this.act(id, 'switching', async () => {
      let rows: SwitchRow[];
      try {
        rows = readSwitchAnswer(await this.call('switch_relay', { relay: id, tools: plan.send }), plan.send);
      } catch (error) {
        rows = plan.send.map((tool) => ({ id: tool, ok: false, text: failureText(error) }));
      }
      this.set({ switched: { ...this.current.switched, [id]: [...rows, ...plan.held] } });
      const written = rows.filter((row) => row.ok).map((row) => row.id);
      if (written.length > 0) {
        this.repointed(written);
        this.tryTools(written);
      }
    });
    await this.load();
  }

  discard(): void {
    this.discarded = true;
  }

  private find(id: string): SavedRelay | undefined {
    return this.current.relays.find((relay) => relay.id === id);
  }

  private async act(id: string, what: SavedRelaysState['busy'][string], run: () => Promise<void>): Promise<void> {
    if (this.current.busy[id]) return;
    const { [id]: _cleared, ...errors } = this.current.errors;
    this.set({ busy: { ...this.current.busy, [id]: what }, errors });
    try {
      await run();
    } catch (error) {
      this.set({ errors: { ...this.current.errors, [id]: failureText(error) } });
    }
    const { [id]: _done, ...busy } = this.current.busy;
    this.set({ busy });
  }

  private patch(id: string, change: Partial<SavedRelay>): void {
    this.set({ relays: this.current.relays.map((relay) => (relay.id === id ? { ...relay, ...change } : relay)) });
  }

  private set(change: Partial<SavedRelaysState>): void {
    if (this.discarded) return;
    this.current = { ...this.current, ...change };
    this.onChange(this.current);
  }
}

/** The relay each tool's file points at, by name, from the saved list. */
export function relayNamesByTool(relays: readonly SavedRelay[]): Record<string, string> {
  const names: Record<string, string> = {};
  for (const relay of relays) for (const id of relay.tools) names[id] ??= relay.name;
  return names;
}

/** A My tools card's line naming its relay: the saved relay's name, else the host its file names; null for none. */
export function cardRelayLine(id: string, savedNames: Readonly<Record<string, string>>, connected: Readonly<Record<string, string>>): string | null {
  const name = savedNames[id];
  if (name !== undefined) return `中转站:${name}`;
  const root = connected[id];
  if (root === undefined || root === '') return null;
  const host = /^[a-z][a-z0-9+.-]*:\/\/([^/]+)/i.exec(root)?.[1] ?? root;
  return `中转站:${host}`;
}
