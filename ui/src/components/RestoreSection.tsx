import { useState } from 'preact/hooks';
import { restoreTitle } from '../backups';
import type { ToolEntry } from '../types';
import { IconTile } from './IconTile';
import { RestorePanel } from './RestorePanel';

/** Connect models' way back: under the tool rows, one small panel per tool. */
export function RestoreSection({ tools }: { tools: ToolEntry[] }) {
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
            {tools.map((tool) => (
              <div key={tool.id} class="card restore-tool" data-restore-tool={tool.id}>
                <button type="button" class="restore-tool-head" aria-expanded={shown.includes(tool.id)} onClick={() => toggle(tool.id)}>
                  <IconTile tool={tool} size={36} pad={4} radius="small" />
                  <span class="connect-row-name">{tool.name}</span>
                  <span class="restore-tool-go">{shown.includes(tool.id) ? '收起' : '看看备份 ›'}</span>
                </button>
                {shown.includes(tool.id) && <RestorePanel tool={tool} />}
              </div>
            ))}
          </div>
        ))}
    </div>
  );
}
