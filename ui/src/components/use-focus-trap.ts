import type { RefObject } from 'preact';
import { useEffect, useRef } from 'preact/hooks';
import { focusableSelector, trappedNext } from '../focus-trap';

/**
 * While the dialog in `ref` is shown: focus starts on its element matching
 * `initial` (else its first control), Tab and Shift+Tab stay inside it,
 * Escape calls `onEscape`, and when it closes focus goes back to where it was.
 */
export function useFocusTrap(ref: RefObject<HTMLElement>, initial: string, onEscape: () => void): void {
  // The latest handler, without setting the trap up again on every render.
  const escape = useRef(onEscape);
  escape.current = onEscape;
  useEffect(() => {
    const dialog = ref.current;
    if (!dialog) return;
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const controls = () => [...dialog.querySelectorAll<HTMLElement>(focusableSelector)];
    (dialog.querySelector<HTMLElement>(initial) ?? controls()[0])?.focus();

    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') {
        event.preventDefault();
        escape.current();
        return;
      }
      if (event.key !== 'Tab') return;
      const active = document.activeElement instanceof HTMLElement ? document.activeElement : null;
      const next = trappedNext(controls(), active, event.shiftKey);
      event.preventDefault();
      next?.focus();
    };
    // Focus that reaches the page behind (a click there, a script) is brought back.
    const onFocus = (event: FocusEvent) => {
      if (event.target instanceof Node && !dialog.contains(event.target)) trappedNext(controls(), null, false)?.focus();
    };
    document.addEventListener('keydown', onKey, true);
    document.addEventListener('focusin', onFocus);
    return () => {
      document.removeEventListener('keydown', onKey, true);
      document.removeEventListener('focusin', onFocus);
      if (before?.isConnected) before.focus();
    };
  }, [ref, initial]);
}
