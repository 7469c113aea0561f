// The way back: a tool's configuration backups as the core lists them, and
// the panel's state while one is chosen, confirmed and put back. The list
// carries setting names only; no key ever reaches this module.
import { failureText, type Call } from './calls';

/** One backup of a tool's configuration file (`list_backups`). */
export interface BackupEntry {
  path: string;
  /** ISO 8601 in the computer's own time zone. */
  time: string;
  size: number;
  /** What the current file changed since, by setting names. */
  summary: string;
}

/** The entries of a `list_backups` answer that have the expected shape, in its order. */
export function readBackups(answer: unknown): BackupEntry[] {
  if (!Array.isArray(answer)) return [];
  const entries: BackupEntry[] = [];
  for (const entry of answer) {
    if (typeof entry !== 'object' || entry === null) continue;
    const { path, time, size, summary } = entry as Record<string, unknown>;
    if (typeof path !== 'string' || path === '' || typeof time !== 'string') continue;
    entries.push({
      path,
      time,
      size: typeof size === 'number' ? size : 0,
      summary: typeof summary === 'string' ? summary : '',
    });
  }
  return entries;
}

/** "2025-03-01 14:05" from the core's "2025-03-01T14:05:09+08:00"; any other text as it is. */
export function backupTimeText(iso: string): string {
  const match = /^(\d{4}-\d{2}-\d{2})T(\d{2}:\d{2})/.exec(iso);
  return match ? `${match[1]} ${match[2]}` : iso;
}

export const restoreTitle = '恢复以前的配置';

export function panelHint(toolName: string): string {
  return `Harbix 每次改 ${toolName} 的配置前,都会先把原来的存一份。每一行写的是:和那时相比,现在的配置改了哪些设置。`;
}

export function emptyText(toolName: string): string {
  return `还没有 Harbix 改过 ${toolName} 的配置,没有可以恢复的备份。`;
}

export function confirmText(time: string): string {
  return `确定把配置恢复成 ${backupTimeText(time)} 的样子吗?现在的配置会先另存一份,随时可以再换回来。`;
}

/** The outcome line after `restore_backup` answered. */
export function restoredText(answer: unknown, time: string): string {
  const when = backupTimeText(time);
  if (typeof answer === 'string' && answer !== '') {
    return `已恢复成 ${when} 的配置。恢复前的配置也存了一份,就是列表最上面那条。`;
  }
  return `已恢复成 ${when} 的配置。`;
}

export type RestorePhase = 'loading' | 'ready' | 'failed';

export interface RestoreOutcome {
  /** The backup it was about. */
  path: string;
  ok: boolean;
  text: string;
}

export interface RestoreState {
  phase: RestorePhase;
  backups: BackupEntry[];
  /** Why the list could not be had. */
  loadError: string;
  /** The backup waiting for its one confirmation. */
  confirming: string | null;
  /** The backup being put back. */
  restoring: string | null;
  /** The last restore's outcome, shown beside its backup. */
  outcome: RestoreOutcome | null;
}

export function initialRestoreState(): RestoreState {
  return { phase: 'loading', backups: [], loadError: '', confirming: null, restoring: null, outcome: null };
}

/**
 * One tool's panel: loads the list, asks once before restoring, restores,
 * then lists again so the copy of what was there shows on top. Answers
 * after `discard` change nothing.
 */
export class RestoreModel {
  private current = initialRestoreState();
  private discarded = false;
  private loads = 0;

  constructor(
    private readonly toolId: string,
    private readonly call: Call,
    private readonly onChange: (state: RestoreState) => void,
  ) {}

  get state(): RestoreState {
    return this.current;
  }

  async load(): Promise<void> {
    const run = ++this.loads;
    if (this.current.phase !== 'ready') this.set({ phase: 'loading', loadError: '' });
    try {
      const backups = readBackups(await this.call('list_backups', { id: this.toolId }));
      if (run === this.loads) this.set({ phase: 'ready', backups });
    } catch (error) {
      if (run === this.loads) this.set({ phase: 'failed', loadError: failureText(error), backups: [] });
    }
  }

  /** "恢复这个": asks for the one confirmation. */
  ask(path: string): void {
    if (this.current.restoring !== null) return;
    this.set({ confirming: path, outcome: null });
  }

  cancel(): void {
    this.set({ confirming: null });
  }

  async confirm(): Promise<void> {
    const path = this.current.confirming;
    if (path === null || this.current.restoring !== null) return;
    const entry = this.current.backups.find((backup) => backup.path === path);
    const time = entry ? entry.time : '';
    this.set({ confirming: null, restoring: path, outcome: null });
    let outcome: RestoreOutcome;
    try {
      const answer = await this.call('restore_backup', { id: this.toolId, path });
      outcome = { path, ok: true, text: restoredText(answer, time) };
    } catch (error) {
      outcome = { path, ok: false, text: failureText(error) };
    }
    this.set({ restoring: null, outcome });
    await this.load();
  }

  discard(): void {
    this.discarded = true;
  }

  private set(change: Partial<RestoreState>): void {
    if (this.discarded) return;
    this.current = { ...this.current, ...change };
    this.onChange(this.current);
  }
}
