// The frame's data logic: detection mapping and the order of its answers,
// refresh-then-home, the installed/other split, the buttons of an installed
// card, the VPN strip and the footer text.
import { footerBrand } from './constants';
import type { Diagnosis, ToolEntry, ToolStatus } from './types';

/** The tool list after a successful `detect_all`, in the list's own order. */
export function applyDetection(tools: readonly ToolEntry[], statuses: readonly ToolStatus[]): ToolEntry[] {
  const byId = new Map(statuses.map((status) => [status.id, status]));
  return tools.map((tool) => {
    const status = byId.get(tool.id);
    if (!status) return { ...tool, state: 'unknown' };
    const next: ToolEntry = {
      ...tool,
      state: status.installed ? 'installed' : 'not-installed',
      updateAvailable: status.update_available,
      clientInstalled: status.client_installed,
    };
    if (status.version == null) delete next.version;
    else next.version = status.version;
    if (typeof status.update_version === 'string' && status.update_version !== '') next.updateVersion = status.update_version;
    else delete next.updateVersion;
    return next;
  });
}

/** The tool list after `detect_all` failed: everything "not-installed". */
export function detectionFailed(tools: readonly ToolEntry[]): ToolEntry[] {
  return tools.map((tool) => ({ ...tool, state: 'not-installed' }));
}

/** The tool list after a detection refresh; null stands for a failed `detect_all`. */
export function withDetection(tools: readonly ToolEntry[], statuses: readonly ToolStatus[] | null): ToolEntry[] {
  return statuses ? applyDetection(tools, statuses) : detectionFailed(tools);
}

/**
 * Numbers the detection requests so that an answer is applied only when no
 * later request has been answered already: start-up and refresh answers can
 * arrive in any order, and the older one must not overwrite the newer.
 */
export class DetectionOrder {
  private issued = 0;
  private applied = 0;

  /** The number of a request about to go out. */
  issue(): number {
    return ++this.issued;
  }

  /** Whether the answer of request `ticket` may be applied; records it when so. */
  accepts(ticket: number): boolean {
    if (ticket < this.applied) return false;
    this.applied = ticket;
    return true;
  }
}

/**
 * Refresh, then go home: runs the detection refresh, waits for it to end,
 * then switches to My tools. The refresh reports its own failure through the
 * tool list, so home is reached whatever it answered.
 */
export async function refreshThenGoHome(refresh: () => Promise<void>, goHome: () => void): Promise<void> {
  try {
    await refresh();
  } finally {
    goHome();
  }
}

/** A tool counts as installed when its command-line tool or its client was found. */
export function countsAsInstalled(tool: ToolEntry): boolean {
  return tool.state === 'installed' || tool.clientInstalled === true;
}

export function splitTools(tools: readonly ToolEntry[]): { installed: ToolEntry[]; others: ToolEntry[] } {
  return {
    installed: tools.filter(countsAsInstalled),
    others: tools.filter((tool) => !countsAsInstalled(tool)),
  };
}

export interface CardButton {
  label: '打开客户端' | '命令行打开' | '打开使用';
  action: 'client' | 'cli';
  look: 'honey' | 'secondary';
}

/** The buttons of an installed card, by what was detected. */
export function cardButtons(tool: ToolEntry): CardButton[] {
  const cli = tool.state === 'installed';
  const client = tool.clientInstalled === true;
  const buttons: CardButton[] = [];
  if (client) buttons.push({ label: '打开客户端', action: 'client', look: 'honey' });
  if (cli) {
    buttons.push(
      client
        ? { label: '命令行打开', action: 'cli', look: 'secondary' }
        : { label: '打开使用', action: 'cli', look: 'honey' },
    );
  }
  return buttons;
}

/** What an installed card shows beside the name. */
export function cardMarks(tool: ToolEntry): { version?: string; cliBadge: boolean; clientBadge: boolean; update: boolean } {
  const cli = tool.state === 'installed';
  return {
    version: cli && tool.version ? `v${tool.version}` : undefined,
    cliBadge: cli,
    clientBadge: tool.clientInstalled === true,
    update: cli && tool.updateAvailable === true,
  };
}

/**
 * The update an installed card offers: its chip, and the release 更新
 * installs. A release the mirror offers is named; a tool that only says it
 * has an update (Hermes) gets the chip alone. Null when there is none.
 */
export function cardUpdate(tool: ToolEntry): { label: string; version: string | null } | null {
  if (tool.state !== 'installed') return null;
  if (tool.updateVersion) return { label: `有新版本 ${tool.updateVersion}`, version: tool.updateVersion };
  return tool.updateAvailable === true ? { label: '有更新', version: null } : null;
}

/** The proxy handed to `open_cli`: the diagnosis's working proxy, else null. */
export function cliProxy(diagnosis: Diagnosis | null): string | null {
  return diagnosis?.working_proxy ?? null;
}

export function showVpnStrip(diagnosis: Diagnosis | null): boolean {
  return diagnosis?.status === 'need_vpn';
}

export function footerText(version: string | null): string {
  return version ? `${footerBrand} · v${version}` : footerBrand;
}

/**
 * Whether an installed tool is still to be connected: its command-line tool
 * is there and its file names no relay. Unknown (false) until the relays are in.
 */
export function needsConnecting(tool: ToolEntry, relays: Readonly<Record<string, string>> | null): boolean {
  return relays !== null && tool.state === 'installed' && !Object.hasOwn(relays, tool.id);
}

/**
 * What the window says after a terminal was opened for a tool, in the window
 * too (a terminal may lack Chinese fonts): where it opened, what Claude Code
 * asks first, and that a tool not connected yet has no model to use.
 */
export function launchNote(tool: ToolEntry, connected: boolean): string {
  const lines = [`已在终端里打开 ${tool.name},它在你的个人文件夹里运行。`];
  if (tool.id === 'claude-code') {
    lines.push('第一次打开时它会用英文问是否信任这个文件夹:按 ↓ 选「Yes, I trust this folder」,再按回车;选了 No 它会直接退出。');
  }
  if (!connected) lines.push(`${tool.name} 还没连上模型,打开后会让你登录官方账号。想用中转站的模型,先点「去连接」。`);
  return lines.join('');
}
