import { useEffect, useState } from 'preact/hooks';
import { restoreTitle, undoConfirmText, undoLine, UndoModel, undoTitle, type UndoState } from '../backups';
import { invoke } from '../bridge';
import type { ToolEntry } from '../types';
import { IconTile } from './IconTile';
import { RestorePanel, usePanelTries } from './RestorePanel';
import { TryStatus } from './TryStatus';

/** 撤销上次一键配好: one confirmation, then each tool's outcome, and 试一下 for those put back. */
function UndoLastApply({ tools, onPutBack }: { tools: ToolEntry[]; onPutBack?: (ids: string[]) => void }) {
  const [model] = useState(() => new UndoModel(tools.map((tool) => tool.id), (name, args) => invoke(name, args), (next) => setState(next)));
  const [state, setState] = useState<UndoState>(model.state);
  const [tries, rows] = usePanelTries();
  useEffect(() => {
    void model.load();
    return () => model.discard();
  }, [model]);
  useEffect(() => {
    if (state.phase === 'done') onPutBack?.(model.restored());
  }, [state.phase]);
  if (state.phase === 'hidden') return null;
  const tryable = model.restored().filter((id) => tools.some((tool) => tool.id === id && tool.state === 'installed'));
  return (
    <div class="card undo-apply">
      {state.phase !== 'confirming' && (
        <button type="button" class="btn secondary undo-button" disabled={state.phase === 'undoing'} onClick={() => model.ask()}>
          {state.phase === 'undoing' ? '正在撤销…' : undoTitle}
        </button>
      )}
      {state.phase === 'confirming' && (
        <div class="restore-confirm">
          <span class="restore-confirm-text">{undoConfirmText}</span>
          <span class="restore-confirm-buttons">
            <button type="button" class="btn honey small-text undo-yes" onClick={() => void model.confirm()}>
              确定撤销
            </button>
            <button type="button" class="btn secondary small-text undo-no" onClick={() => model.cancel()}>
              取消
            </button>
          </span>
        </div>
      )}
      {state.phase === 'done' && (
        <div class="undo-outcomes" role="status">
          {state.error !== '' && <div class="restore-outcome failed">{state.error}</div>}
          {state.error === '' && state.outcomes.length === 0 && <div class="restore-outcome">没有要撤销的工具。</div>}
          {state.outcomes.map((outcome) => (
            <div key={outcome.id} class={outcome.ok ? 'restore-outcome ok undo-line' : 'restore-outcome failed undo-line'} data-tool={outcome.id}>
              {undoLine(outcome)}
            </div>
          ))}
          {tryable.length > 0 &&
            (tryable.every((id) => rows[id] === undefined) ? (
              <button type="button" class="btn secondary small-text undo-try" onClick={() => void tries.tryAll(tryable)}>
                试一下
              </button>
            ) : (
              tryable.map((id) => (
                <div key={id} class="undo-try-row" data-tool={id}>
                  <span class="undo-try-name">{tools.find((tool) => tool.id === id)?.name}</span>
                  <TryStatus row={rows[id]} onRetry={() => void tries.tryOne(id)} onStop={() => void tries.stop(id)} />
                </div>
              ))
            ))}
        </div>
      )}
    </div>
  );
}

/**
 * Connect models' way back: under the tool rows, 撤销上次一键配好 and one
 * small panel per tool. `onPutBack` hears of the tools whose files were put back.
 */
export function RestoreSection({ tools, onPutBack }: { tools: ToolEntry[]; onPutBack?: (ids: string[]) => void }) {
  const [open, setOpen] = useState(false);
  const [shown, setShown] = useState<string[]>([]);
  const toggle = (id: string) => setShown((ids) => (ids.includes(id) ? ids.filter((entry) => entry !== id) : [...ids, id]));
  return (
    <div class="connect-section restore-section">
      <button type="button" class="btn quiet restore-open" aria-expanded={open} onClick={() => setOpen(!open)}>
        {restoreTitle} {open ? '▾' : '›'}
      </button>
      {open &&
        (tools.length === 0 ? (
          <p class="connect-no-tools">还没有装好的工具,也就没有要恢复的配置。</p>
        ) : (
          <div class="connect-rows">
            <UndoLastApply tools={tools} onPutBack={onPutBack} />
            {tools.map((tool) => (
              <div key={tool.id} class="card restore-tool" data-restore-tool={tool.id}>
                <button type="button" class="restore-tool-head" aria-expanded={shown.includes(tool.id)} onClick={() => toggle(tool.id)}>
                  <IconTile tool={tool} size={36} pad={4} radius="small" />
                  <span class="connect-row-name">{tool.name}</span>
                  <span class="restore-tool-go">{shown.includes(tool.id) ? '收起' : '看看备份 ›'}</span>
                </button>
                {shown.includes(tool.id) && <RestorePanel tool={tool} onPutBack={onPutBack} />}
              </div>
            ))}
          </div>
        ))}
    </div>
  );
}
