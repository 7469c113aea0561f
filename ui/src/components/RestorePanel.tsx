import { useEffect, useState } from 'preact/hooks';
import { invoke } from '../bridge';
import { backupTimeText, confirmText, emptyText, panelHint, RestoreModel, type RestoreState } from '../backups';
import type { ToolEntry } from '../types';

/** One tool's backups: the list with time and summary, "恢复这个" with one confirmation, the outcome in place. */
export function RestorePanel({ tool }: { tool: ToolEntry }) {
  const [model] = useState(() => new RestoreModel(tool.id, (name, args) => invoke(name, args), (next) => setState(next)));
  const [state, setState] = useState<RestoreState>(model.state);
  useEffect(() => {
    void model.load();
    return () => model.discard();
  }, [model]);

  return (
    <div class="restore-panel" data-restore={tool.id}>
      <div class="restore-hint">{panelHint(tool.name)}</div>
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
                <div class="restore-row-text">
                  <span class="restore-time">{backupTimeText(backup.time)}</span>
                  <span class="restore-summary">{backup.summary}</span>
                </div>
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
            </div>
          ))}
        </div>
      )}
      {state.outcome && !state.backups.some((backup) => backup.path === state.outcome?.path) && state.phase === 'ready' && (
        <div class={state.outcome.ok ? 'restore-outcome ok' : 'restore-outcome failed'}>{state.outcome.text}</div>
      )}
    </div>
  );
}
