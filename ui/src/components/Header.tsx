import { brandTitle, zones, type Zone } from '../constants';

export function Header({ zone, onZone }: { zone: Zone; onZone: (zone: Zone) => void }) {
  return (
    <header class="header">
      <div class="column header-row">
        <div class="brand">
          <span class="logo-mark">{brandTitle.charAt(0)}</span>
          <span class="brand-title">{brandTitle}</span>
        </div>
        <nav class="tabs" role="tablist">
          {zones.map((entry) => (
            <button
              type="button"
              role="tab"
              data-zone={entry.id}
              aria-selected={entry.id === zone}
              class={entry.id === zone ? 'tab current' : 'tab'}
              onClick={() => onZone(entry.id)}
            >
              {entry.label}
            </button>
          ))}
        </nav>
      </div>
    </header>
  );
}
