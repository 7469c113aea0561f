import { useState } from 'preact/hooks';
import { restoreTitle } from '../backups';
import { invoke } from '../bridge';
import { failureText } from '../calls';
import { brandSubtitle, brandTitle } from '../constants';
import { cardButtons, cardMarks, cliProxy, splitTools, type CardButton } from '../frame-logic';
import { notices } from '../notices';
import type { Diagnosis, ToolEntry } from '../types';
import { IconTile } from './IconTile';
import { RestorePanel } from './RestorePanel';

interface Props {
  tools: ToolEntry[];
  diagnosis: Diagnosis | null;
  onAdd: () => void;
}

function press(tool: ToolEntry, button: CardButton, diagnosis: Diagnosis | null) {
  // The core's failure text already says what to do next.
  const call =
    button.action === 'client'
      ? invoke('open_client', { id: tool.id })
      : invoke('open_cli', { id: tool.id, proxy: cliProxy(diagnosis) });
  call.catch((error: unknown) => notices.show({ tone: 'warn', text: failureText(error) }));
}

function Badge({ label }: { label: string }) {
  return (
    <span class="badge">
      <span class="dot success-dot" />
      {label}
    </span>
  );
}

function InstalledCard({ tool, diagnosis }: { tool: ToolEntry; diagnosis: Diagnosis | null }) {
  const marks = cardMarks(tool);
  const [menuOpen, setMenuOpen] = useState(false);
  const [restoring, setRestoring] = useState(false);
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
            {marks.update && <span class="update-chip">有更新</span>}
          </div>
          <div class="card-tagline">{tool.tagline}</div>
        </div>
        <div class="card-buttons">
          {cardButtons(tool).map((button) => (
            <button
              type="button"
              class={button.look === 'honey' ? 'btn honey medium' : 'btn secondary medium-secondary'}
              onClick={() => press(tool, button, diagnosis)}
            >
              {button.label}
            </button>
          ))}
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

function AddCard({ tool, onAdd }: { tool: ToolEntry; onAdd: () => void }) {
  return (
    <button type="button" class="add-card" data-tool={tool.id} onClick={onAdd}>
      <IconTile tool={tool} />
      <span class="card-text">
        <span class="card-name">{tool.name}</span>
        <span class="card-tagline">{tool.tagline}</span>
      </span>
      <span class="add-go">去添加 ›</span>
    </button>
  );
}

export function MyTools({ tools, diagnosis, onAdd }: Props) {
  const { installed, others } = splitTools(tools);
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
              <InstalledCard key={tool.id} tool={tool} diagnosis={diagnosis} />
            ))}
          </div>
        </div>
      )}
      {others.length > 0 && (
        <div class="tool-section" data-section="others">
          <div class="section-label">还没安装 · 点一下去添加</div>
          <div class="card-list">
            {others.map((tool) => (
              <AddCard key={tool.id} tool={tool} onAdd={onAdd} />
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
