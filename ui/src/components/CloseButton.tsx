/** The "×" that closes a strip. */
export function CloseButton({ label, onClose }: { label: string; onClose: () => void }) {
  return (
    <button type="button" class="strip-close" aria-label={label} title={label} onClick={onClose}>
      ×
    </button>
  );
}
