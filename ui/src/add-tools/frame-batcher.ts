/** Runs `flush` once at the next frame however often it is poked before that frame. */
export class FrameBatcher {
  private scheduled = false;

  constructor(
    private readonly flush: () => void,
    private readonly schedule: (callback: () => void) => void = nextFrame,
  ) {}

  poke(): void {
    if (this.scheduled) return;
    this.scheduled = true;
    this.schedule(() => {
      this.scheduled = false;
      this.flush();
    });
  }
}

/** The next animation frame; a timer where there is none (tests without a page). */
export function nextFrame(callback: () => void): void {
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => callback());
  else setTimeout(callback, 16);
}
