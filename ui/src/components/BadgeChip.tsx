import type { ComponentChildren } from 'preact';

export type BadgeTone = 'honey' | 'link' | 'success';

/** A pill with a thin border in one accent colour: a short text, with a small dot when asked. */
export function BadgeChip({ tone, dot = false, children }: { tone: BadgeTone; dot?: boolean; children: ComponentChildren }) {
  return (
    <span class={`badge-chip ${tone}`}>
      {dot && <span class="badge-chip-dot" />}
      {children}
    </span>
  );
}
