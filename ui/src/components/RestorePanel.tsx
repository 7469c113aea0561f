import { useEffect, useState } from 'preact/hooks';
import {
  backupTimeText,
  confirmText,
  emptyText,
  holdsText,
  madeByText,
  panelHint,
  removesText,
  RestoreModel,
  type BackupEntry,
  type RestoreState,
} from '../backups';
import { invoke } from '../bridge';
import { ToolTries, type TryRow } from '../try-logic';
import type { ToolEntry } from '../types';
import { TryStatus } from './TryStatus';

/** The tries of one panel or section, dropped when it closes. */
export function usePanelTries(): [ToolTries, Readonly<Record<string, TryRow>>] {
  const [tries] = useState(() => new ToolTries((name, args) => invoke(name, args), (next) => setRows(next)));
  const [rows, setRows] = useState<Readonly<Record<string, TryRow>>>(tries.state);
  useEffect(() => () => tries.discard(), [tries]);
  return [tries, rows];
}

/** A backup's lines: when and before what, what it holds (or how the file differs), what restoring removes. */
function BackupText({ backup }: { backup: BackupEntry }) {
  const holds = holdsText(backup);
  const before = madeByText(backup.madeBy);
  const removes = removesText(backup);
  return (
    <div class="restore-row-text">
      <span class="restore-time">
        {backupTimeText(backup.time)}
        {before !== '' && <span class="restore-made-by"> · {before}</span>}
      </span>
      <span class="restore-summary">{holds ?? backup.summary}</span>
      {removes !== '' && <span class="restore-removes">{removes}</span>}
    </div>
  );
}

/**
 * One tool's backups: the list saying what each holds, "恢复这个" with one
 * confirmation, the outcome in place, and 试一下 after a restore.
 */
export function RestorePanel({ tool, onPutBack }: { tool: ToolEntry; onPutBack?: (ids: string[]) => void }) {
  const [model] = useState(() => new RestoreModel(tool.id, (name, args) => invoke(name, args), (next) => setState(next)));
  const [state, setState] = useState<RestoreState>(model.state);
  const [tries, rows] = usePanelTries();
  useEffect(() => {
    void model.load();
    return () => model.discard();
  }, [model]);
  useEffect(() => {
    if (state.outcome?.ok === true) onPutBack?.([tool.id]);
  }, [state.outcome]);
  const described = state.backups.some((backup) => backup.relay !== undefined);
  const restored = state.outcome?.ok === true && tool.state === 'installed';
  const tryAfter = restored && (
    <div class="restore-try">
      {rows[tool.id] === undefined ? (
        <button type="button" class="btn secondary small-text restore-try-button" onClick={() => void tries.tryOne(tool.id)}>
          试一下
        </button>
      ) : (
        <TryStatus row={rows[tool.id]} onRetry={() => void tries.tryOne(tool.id)} onStop={() => void tries.stop(tool.id)} />
      )}
    </div>
  );

  return (
    <div class="restore-panel" data-restore={tool.id}>
      <div class="restore-hint">{panelHint(tool.name, described)}</div>
      {state.phase === 'loading' && <div class="restore-note">正在读取备份…</div>}
      {state.phase === 'failed' && (
        <div class="restore-note">
          <div class="restore-failed">{state.loadError}</div>
          <button type="button" class="btn secondary small-text restore-retry" onClick={() => void model.load()}>
            再读一次
          </button>
        </div>
      )}
      {state.phase === 'ready' && state.backups.length === 0 && <div class="restore-note">{emptyText(tool.name)}</div>}
      {state.phase === 'ready' && state.backups.length > 0 && (
        <div class="restore-list">
          {state.backups.map((backup) => (
            <div key={backup.path} class="restore-row" data-backup={backup.path}>
              <div class="restore-row-main">
                <BackupText backup={backup} />
                {state.confirming !== backup.path && (
                  <button
                    type="button"
                    class="btn secondary small-text restore-button"
                    disabled={state.restoring !== null}
                    onClick={() => model.ask(backup.path)}
                  >
                    {state.restoring === backup.path ? '正在恢复…' : '恢复这个'}
                  </button>
                )}
              </div>
              {state.confirming === backup.path && (
                <div class="restore-confirm">
                  <span class="restore-confirm-text">{confirmText(backup.time)}</span>
                  <span class="restore-confirm-buttons">
                    <button type="button" class="btn honey small-text restore-yes" onClick={() => void model.confirm()}>
                      确定恢复
                    </button>
                    <button type="button" class="btn secondary small-text restore-no" onClick={() => model.cancel()}>
                      取消
                    </button>
                  </span>
                </div>
              )}
              {state.outcome?.path === backup.path && (
                <div class={state.outcome.ok ? 'restore-outcome ok' : 'restore-outcome failed'}>{state.outcome.text}</div>
              )}
              {state.outcome?.path === backup.path && tryAfter}
            </div>
          ))}
        </div>
      )}
      {state.outcome && !state.backups.some((backup) => backup.path === state.outcome?.path) && state.phase === 'ready' && (
        <>
          <div class={state.outcome.ok ? 'restore-outcome ok' : 'restore-outcome failed'}>{state.outcome.text}</div>
          {tryAfter}
        </>
      )}
    </div>
  );
}
