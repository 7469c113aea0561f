import { useState } from 'preact/hooks';
import { configurableTools } from '../connect-logic';
import {
  refusal,
  relayFacts,
  removeQuestion,
  switchAllLabel,
  usersLine,
  verdictLines,
  type SavedRelay,
  type SavedRelaysModel,
  type SavedRelaysState,
} from '../saved-relays';
import type { TryRow } from '../try-logic';
import type { ToolEntry } from '../types';
import { TryStatus } from './TryStatus';

interface Props {
  tools: ToolEntry[];
  model: SavedRelaysModel;
  state: SavedRelaysState;
  /** The view's tries: a switched tool's row shows its own. */
  rows: Readonly<Record<string, TryRow>>;
  onRetry: (id: string) => void;
  onStop: (id: string) => void;
}

const busyText = { checking: '正在检查…', switching: '正在切换…', renaming: '正在改名…', removing: '正在删除…' } as const;

interface CardProps extends Props {
  relay: SavedRelay;
}

function RelayCard({ relay, tools, model, state, rows, onRetry, onStop }: CardProps) {
  const [renaming, setRenaming] = useState<string | null>(null);
  const [confirming, setConfirming] = useState(false);
  const busy = state.busy[relay.id];
  const installed = configurableTools(tools);
  const installedIds = installed.map((tool) => tool.id);
  const others = state.relays.filter((entry) => entry.id !== relay.id);
  const verdicts = verdictLines(relay.check);
  const switched = state.switched[relay.id] ?? [];
  const facts = relayFacts(relay);
  const finishRename = () => {
    if (renaming !== null) void model.rename(relay.id, renaming);
    setRenaming(null);
  };
  return (
    <div class="card saved-relay" data-saved-relay={relay.id}>
      <div class="saved-relay-head">
        <div class="saved-relay-title">
          {renaming === null ? (
            <span class="saved-relay-name">{relay.name}</span>
          ) : (
            <input
              class="field rename-field"
              type="text"
              aria-label="中转站的新名字"
              maxLength={64}
              value={renaming}
              ref={(field) => field?.focus()}
              onInput={(event) => setRenaming((event.currentTarget as HTMLInputElement).value)}
              onKeyDown={(event) => {
                if (event.key === 'Enter') finishRename();
                if (event.key === 'Escape') setRenaming(null);
              }}
            />
          )}
          {facts !== '' && <span class="saved-relay-facts">{facts}</span>}
        </div>
        <div class="saved-relay-actions">
          {renaming === null ? (
            <>
              <button type="button" class="btn secondary small-text check-relay" disabled={busy !== undefined} onClick={() => void model.check(relay.id)}>
                {busy === 'checking' ? busyText.checking : '检查'}
              </button>
              <button type="button" class="btn quiet small-text rename-relay" disabled={busy !== undefined} onClick={() => setRenaming(relay.name)}>
                改名
              </button>
              <button type="button" class="btn quiet small-text remove-relay" disabled={busy !== undefined} onClick={() => setConfirming(true)}>
                删除
              </button>
            </>
          ) : (
            <>
              <button type="button" class="btn secondary small-text save-name" onClick={finishRename}>
                保存
              </button>
              <button type="button" class="btn quiet small-text" onClick={() => setRenaming(null)}>
                取消
              </button>
            </>
          )}
        </div>
      </div>
      <div class="saved-relay-users">{usersLine(relay)}</div>
      {verdicts.length > 0 && (
        <div class="saved-relay-verdicts">
          {verdicts.map((line) => (
            <div key={line.id} class={line.ok ? 'verdict works' : 'verdict refused'} data-tool={line.id}>
              {line.text}
            </div>
          ))}
        </div>
      )}
      {installed.length > 0 && (
        <div class="saved-relay-switch">
          <button
            type="button"
            class="btn honey small-text switch-all"
            disabled={busy !== undefined || installedIds.every((id) => relay.tools.includes(id))}
            onClick={() => void model.pointAt(relay.id, installedIds)}
          >
            {busy === 'switching' ? busyText.switching : switchAllLabel(relay, installedIds)}
          </button>
          {installed.map((tool) => {
            const using = relay.tools.includes(tool.id);
            // The last check found this relay cannot serve it: say why instead of writing.
            const refused = refusal(relay, tool.id);
            return (
              <button
                key={tool.id}
                type="button"
                class={using ? 'btn secondary small-text switch-one using' : 'btn secondary small-text switch-one'}
                data-tool={tool.id}
                disabled={busy !== undefined || using || refused !== null}
                title={refused ?? undefined}
                onClick={() => void model.pointAt(relay.id, [tool.id])}
              >
                {using ? `${tool.name} 在用` : refused !== null ? `${tool.name} 用不了` : `${tool.name} 用它`}
              </button>
            );
          })}
        </div>
      )}
      {switched.length > 0 && (
        <div class="saved-relay-switched">
          {switched.map((row) => (
            <div key={row.id} class="switched-row" data-tool={row.id}>
              <span class="switched-name">{tools.find((tool) => tool.id === row.id)?.name ?? row.id}</span>
              {row.ok ? <TryStatus row={rows[row.id]} onRetry={() => onRetry(row.id)} onStop={() => onStop(row.id)} /> : <span class="switched-failed">{row.text}</span>}
            </div>
          ))}
        </div>
      )}
      {state.errors[relay.id] && (
        <div class="saved-relay-error" role="alert">
          {state.errors[relay.id]}
        </div>
      )}
      {confirming && (
        <div class="saved-relay-confirm" role="alertdialog" aria-label="删除中转站">
          <div class="saved-relay-question">{removeQuestion(relay, others)}</div>
          <div class="saved-relay-confirm-buttons">
            {relay.tools.length > 0 &&
              others.map((other) => (
                <button
                  key={other.id}
                  type="button"
                  class="btn secondary small-text move-then-remove"
                  data-to={other.id}
                  onClick={() => {
                    setConfirming(false);
                    void model.remove(relay.id, other.id);
                  }}
                >
                  换到「{other.name}」再删
                </button>
              ))}
            <button
              type="button"
              class="btn secondary small-text confirm-remove"
              onClick={() => {
                setConfirming(false);
                void model.remove(relay.id);
              }}
            >
              {relay.tools.length > 0 ? '直接删掉' : '删掉'}
            </button>
            <button type="button" class="btn quiet small-text" onClick={() => setConfirming(false)}>
              先不删
            </button>
          </div>
        </div>
      )}
    </div>
  );
}

/** The saved relays: each with what it offers and who uses it, and the one-click switch. */
export function SavedRelays(props: Props) {
  const { state, model } = props;
  if (state.relays.length === 0 && state.keyNotice === '' && state.removed.length === 0 && !state.saving) return null;
  return (
    <div class="connect-section saved-relays">
      <div class="section-label">保存的中转站</div>
      {state.keyNotice !== '' && (
        <div class="key-notice" role="status">
          <span>{state.keyNotice}</span>
          <button type="button" class="btn quiet small-text" onClick={() => model.dismissKeyNotice()}>
            知道了
          </button>
        </div>
      )}
      {state.removed.map((line) => (
        <div key={line} class="saved-relay-removed">
          {line}
        </div>
      ))}
      {state.saving && <div class="field-hint saved-relay-saving">正在保存这个中转站…</div>}
      <div class="saved-relay-list">
        {state.relays.map((relay) => (
          <RelayCard key={relay.id} relay={relay} {...props} />
        ))}
      </div>
      <div class="field-hint">换一个中转站只改工具设置里指向哪个中转站,你自己加的其他设置都会留着。要再加一个,在下面填地址和密钥,点「获取模型」就会保存。</div>
    </div>
  );
}
