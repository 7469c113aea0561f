import { useEffect, useState } from 'preact/hooks';
import { restoreTitle } from '../backups';
import { invoke } from '../bridge';
import { failureText } from '../calls';
import { brandSubtitle, brandTitle } from '../constants';
import type { Resume } from '../connect-logic';
import {
  cardButtons,
  cardMarks,
  cardUpdate,
  cliProxy,
  launchNote,
  needsConnecting,
  splitTools,
  type CardButton,
} from '../frame-logic';
import { notices } from '../notices';
import {
  canTryAgain,
  canTryCard,
  cardStepLabel,
  checkNetwork,
  connectedRelays,
  nextStep,
  ToolTries,
  updatedToTry,
  type NextStep,
  type TryRow,
} from '../try-logic';
import type { Diagnosis, ToolEntry } from '../types';
import { cardRelayLine, readSavedRelays, relayNamesByTool } from '../saved-relays';
import { IconTile } from './IconTile';
import { RestorePanel } from './RestorePanel';
import { TryStatus } from './TryStatus';

interface Props {
  tools: ToolEntry[];
  diagnosis: Diagnosis | null;
  onAdd: () => void;
  /** Switches to 连接模型: for one tool's verdict (its relay and the step) when given one. */
  onConnect: (resume: Resume | null) => void;
  /** The install under way, whose tools are being added; and the tools updated since home was last shown. */
  installing: {
    readonly adding: readonly string[];
    watchAdding: (listener: () => void) => () => void;
    takeUpdated: () => string[];
  };
  /** 更新: updates the tool to the release the mirror offers, through the install run. */
  onUpdate: (id: string, version: string) => void;
}

/** The relay each tool's file names, asked once when the view opens; null until answered or when the call fails. */
function useConnectedRelays(): Record<string, string> | null {
  const [relays, setRelays] = useState<Record<string, string> | null>(null);
  useEffect(() => {
    let alive = true;
    invoke('configured_relays', {}).then(
      (answer) => alive && setRelays(connectedRelays(answer)),
      () => undefined,
    );
    return () => {
      alive = false;
    };
  }, []);
  return relays;
}

/** Each tool's saved relay by name, asked once when the view opens; empty until answered. */
function useSavedRelayNames(): Record<string, string> {
  const [names, setNames] = useState<Record<string, string>>({});
  useEffect(() => {
    let alive = true;
    invoke('list_relays', {}).then(
      (answer) => alive && setNames(relayNamesByTool(readSavedRelays(answer))),
      () => undefined,
    );
    return () => {
      alive = false;
    };
  }, []);
  return names;
}

/** The tools the install under way is still adding. */
function useAdding(installing: Props['installing']): readonly string[] {
  const [adding, setAdding] = useState<readonly string[]>(() => installing.adding);
  useEffect(() => installing.watchAdding(() => setAdding(installing.adding)), [installing]);
  return adding;
}

/** The tries of the cards: one at a time per card, dropped when the view is left. */
function useCardTries(): [ToolTries, Readonly<Record<string, TryRow>>] {
  const [tries] = useState(() => new ToolTries((name, args) => invoke(name, args), (next) => setRows(next)));
  const [rows, setRows] = useState<Readonly<Record<string, TryRow>>>(tries.state);
  useEffect(() => () => tries.discard(), [tries]);
  return [tries, rows];
}

interface CardTry {
  row: TryRow | undefined;
  onTry: () => void;
  onStop: () => void;
  onStep: (step: NextStep) => void;
  /** The network check's sentence, once asked. */
  check: string | undefined;
}

function press(tool: ToolEntry, button: CardButton, diagnosis: Diagnosis | null, onOpened: () => void) {
  // The core's failure text already says what to do next.
  const call =
    button.action === 'client'
      ? invoke('open_client', { id: tool.id })
      : invoke('open_cli', { id: tool.id, proxy: cliProxy(diagnosis) });
  call.then(
    () => button.action === 'cli' && onOpened(),
    (error: unknown) => notices.show({ tone: 'warn', text: failureText(error) }),
  );
}

function Badge({ label }: { label: string }) {
  return (
    <span class="badge">
      <span class="dot success-dot" />
      {label}
    </span>
  );
}

/** Under the tagline: the card's try, and the one next step of a failed one. */
function CardTryResult({ tried }: { tried: CardTry }) {
  const { row } = tried;
  const step = row?.phase === 'done' && !row.answer.ok ? nextStep(row.answer.kind) : null;
  return (
    <div class="card-try">
      <TryStatus row={row} onRetry={tried.onTry} onStop={tried.onStop} />
      {step && (
        <button type="button" class="btn secondary next-step" data-step={step} onClick={() => tried.onStep(step)}>
          {cardStepLabel(step)}
        </button>
      )}
      {tried.check && <div class="network-check">网络检查:{tried.check}</div>}
    </div>
  );
}

interface CardProps {
  tool: ToolEntry;
  diagnosis: Diagnosis | null;
  tried: CardTry | null;
  /** Its file names no relay: marked, with 去连接. */
  unconnected: boolean;
  /** "中转站:…", the relay its file points at; null when none. */
  relayLine: string | null;
  onConnect: () => void;
  onUpdate: (version: string) => void;
}

function InstalledCard({ tool, diagnosis, tried, unconnected, relayLine, onConnect, onUpdate }: CardProps) {
  const marks = cardMarks(tool);
  const update = cardUpdate(tool);
  const [menuOpen, setMenuOpen] = useState(false);
  const [restoring, setRestoring] = useState(false);
  const [opened, setOpened] = useState<string | null>(null);
  return (
    <div class="installed-item">
      <div class="card installed-card" data-tool={tool.id}>
        <IconTile tool={tool} />
        <div class="card-text">
          <div class="card-title-row">
            <span class="card-name">{tool.name}</span>
            {marks.version && <span class="card-version">{marks.version}</span>}
            {marks.cliBadge && <Badge label="命令行版" />}
            {marks.clientBadge && <Badge label="客户端" />}
            {update && <span class="update-chip">{update.label}</span>}
            {unconnected && <span class="unconnected-chip">还没连上模型</span>}
            {tried && canTryAgain(tried.row) && (
              <button type="button" class="btn secondary card-try-button" onClick={tried.onTry}>
                试一下
              </button>
            )}
          </div>
          <div class="card-tagline">{tool.tagline}</div>
          {relayLine && !unconnected && <div class="card-relay">{relayLine}</div>}
          {tried && tried.row !== undefined && <CardTryResult tried={tried} />}
          {opened && (
            <div class="card-opened" role="status">
              {opened}
            </div>
          )}
        </div>
        <div class="card-buttons">
          {cardButtons(tool).map((button) => (
            <button
              type="button"
              class={button.look === 'honey' && !unconnected ? 'btn honey medium' : 'btn secondary medium-secondary'}
              onClick={() => press(tool, button, diagnosis, () => setOpened(launchNote(tool, !unconnected)))}
            >
              {button.label}
            </button>
          ))}
          {update?.version && (
            <button
              type="button"
              class="btn secondary medium-secondary card-update"
              onClick={() => update.version && onUpdate(update.version)}
            >
              更新
            </button>
          )}
          {unconnected && (
            <button type="button" class="btn honey medium card-connect" onClick={onConnect}>
              去连接
            </button>
          )}
          <span class="card-menu-anchor">
            <button
              type="button"
              class="btn quiet card-menu-button"
              aria-label="更多"
              aria-expanded={menuOpen}
              onClick={() => setMenuOpen(!menuOpen)}
            >
              ⋯
            </button>
            {menuOpen && (
              <div class="card-menu" role="menu">
                <button
                  type="button"
                  role="menuitem"
                  class="card-menu-item"
                  onClick={() => {
                    setMenuOpen(false);
                    setRestoring(true);
                  }}
                >
                  {restoreTitle}
                </button>
              </div>
            )}
          </span>
        </div>
      </div>
      {restoring && (
        <div class="card restore-card" data-restore-card={tool.id}>
          <div class="restore-card-head">
            <span class="restore-card-title">{restoreTitle} · {tool.name}</span>
            <button type="button" class="btn quiet small-text restore-close" onClick={() => setRestoring(false)}>
              收起
            </button>
          </div>
          <RestorePanel tool={tool} />
        </div>
      )}
    </div>
  );
}

function AddCard({ tool, onAdd, adding }: { tool: ToolEntry; onAdd: () => void; adding: boolean }) {
  return (
    <button type="button" class={adding ? 'add-card adding' : 'add-card'} data-tool={tool.id} onClick={onAdd}>
      <IconTile tool={tool} />
      <span class="card-text">
        <span class="card-name">{tool.name}</span>
        <span class="card-tagline">{tool.tagline}</span>
      </span>
      {adding ? <span class="add-go adding">正在安装… ›</span> : <span class="add-go">去添加 ›</span>}
    </button>
  );
}

export function MyTools({ tools, diagnosis, onAdd, onConnect, installing, onUpdate }: Props) {
  const { installed, others } = splitTools(tools);
  const found = useConnectedRelays();
  const relays = found ?? {};
  const savedNames = useSavedRelayNames();
  const adding = useAdding(installing);
  const [tries, rows] = useCardTries();
  // An update ends with a try of the tool, once its relay is known.
  const [updated] = useState(() => installing.takeUpdated());
  useEffect(() => {
    if (found === null) return;
    for (const id of updatedToTry(updated, tools, found)) void tries.tryOne(id);
  }, [found]);
  const [checks, setChecks] = useState<Record<string, string>>({});
  const tryOf = (tool: ToolEntry): CardTry | null => {
    if (!canTryCard(tool, relays)) return null;
    return {
      row: rows[tool.id],
      check: checks[tool.id],
      onTry: () => {
        setChecks(({ [tool.id]: _, ...rest }) => rest);
        void tries.tryOne(tool.id);
      },
      onStop: () => void tries.stop(tool.id),
      onStep: (step) => {
        if (step === 'add-tools') onAdd();
        else if (step === 'key' || step === 'model') onConnect({ id: tool.id, step, relay: relays[tool.id] });
        else {
          setChecks((now) => ({ ...now, [tool.id]: '正在检查…' }));
          void checkNetwork((name, args) => invoke(name, args), relays[tool.id]).then((message) =>
            setChecks((now) => ({ ...now, [tool.id]: message })),
          );
        }
      },
    };
  };
  return (
    <section class="my-tools" data-view="home">
      <span class="hero-chip">
        <span class="dot success-dot" />
        工具箱免费 · 安装零门槛
      </span>
      <h1 class="hero-title">{brandTitle}</h1>
      <p class="hero-subtitle">{brandSubtitle}</p>
      {installed.length > 0 && (
        <div class="tool-section" data-section="installed">
          <div class="section-label">已安装 · 点开即用</div>
          <div class="card-list">
            {installed.map((tool) => (
              <InstalledCard
                key={tool.id}
                tool={tool}
                diagnosis={diagnosis}
                tried={tryOf(tool)}
                unconnected={needsConnecting(tool, found)}
                relayLine={cardRelayLine(tool.id, savedNames, relays)}
                onConnect={() => onConnect(null)}
                onUpdate={(version) => onUpdate(tool.id, version)}
              />
            ))}
          </div>
        </div>
      )}
      {others.length > 0 && (
        <div class="tool-section" data-section="others">
          <div class="section-label">还没安装 · 点一下去添加</div>
          <div class="card-list">
            {others.map((tool) => (
              <AddCard key={tool.id} tool={tool} onAdd={onAdd} adding={adding.includes(tool.id)} />
            ))}
          </div>
        </div>
      )}
      {installed.length === 0 && (
        <button type="button" class="btn honey large start-button" onClick={onAdd}>
          开始安装第一个工具
        </button>
      )}
    </section>
  );
}
