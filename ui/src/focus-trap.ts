// Keeping the keyboard inside a dialog: which control Tab leads to.

/** What can take focus by Tab, in the order Tab visits it. */
export const focusableSelector =
  'button:not([disabled]), a[href], input:not([disabled]):not([type="hidden"]), select:not([disabled]), textarea:not([disabled]), summary, [tabindex]:not([tabindex="-1"])';

/**
 * Where Tab (or Shift+Tab when `backwards`) goes from `current` among the
 * dialog's `controls`: round from the last to the first and back, and from
 * anywhere outside the dialog to its first (or last) control. Null when the
 * dialog has none.
 */
export function trappedNext<T>(controls: readonly T[], current: T | null, backwards: boolean): T | null {
  if (controls.length === 0) return null;
  const at = current === null ? -1 : controls.indexOf(current);
  if (at === -1) return backwards ? controls[controls.length - 1] : controls[0];
  const next = (at + (backwards ? -1 : 1) + controls.length) % controls.length;
  return controls[next];
}
