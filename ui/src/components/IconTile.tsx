import type { ToolEntry } from '../types';

interface Props {
  tool: ToolEntry;
  /** Side of the square tile, in pixels. */
  size?: number;
  /** Room around the logo, in pixels. */
  pad?: number;
  /** `card` rounds like a card (24px), `small` like a small tile (14px). */
  radius?: 'card' | 'small';
}

export function IconTile({ tool, size = 44, pad = 6, radius = 'card' }: Props) {
  const scale = tool.iconScale ? `scale(${tool.iconScale})` : undefined;
  return (
    <span
      class={radius === 'small' ? 'icon-tile small-radius' : 'icon-tile'}
      style={{ width: `${size}px`, height: `${size}px`, padding: `${pad}px` }}
    >
      <img src={tool.icon} alt="" draggable={false} style={{ transform: scale }} />
    </span>
  );
}
