import type { ToolEntry } from '../types';

export function IconTile({ tool, size = 44 }: { tool: ToolEntry; size?: number }) {
  const scale = tool.iconScale ? `scale(${tool.iconScale})` : undefined;
  return (
    <span class="icon-tile" style={{ width: `${size}px`, height: `${size}px` }}>
      <img src={tool.icon} alt="" draggable={false} style={{ transform: scale }} />
    </span>
  );
}
