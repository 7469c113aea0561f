import { zones, type Zone } from '../constants';

/** A zone whose view has not landed yet: its heading only. */
export function PendingView({ zone }: { zone: Zone }) {
  const label = zones.find((entry) => entry.id === zone)?.label ?? '';
  return (
    <section class="view-heading" data-view={zone}>
      <h1>{label}</h1>
    </section>
  );
}
