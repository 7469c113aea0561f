// Puts log entries on screen by appending, never by rewriting what is there.
// Entries go into blocks of at most `blockLines` lines: a frame's entries
// fill the last block, then start new ones. The stylesheet lets the page
// skip the layout of blocks out of view (content-visibility), so a frame
// costs its own lines and one visible block, however long the log has grown.

/** Lines per block. */
export const blockLines = 200;

export class LogAppender {
  private lastText: Text | null = null;
  private lastLines = 0;

  constructor(private readonly container: HTMLElement) {}

  /** Appends entries in order; each shows as its own line(s), empty ones too. */
  append(entries: readonly string[]): void {
    let from = 0;
    while (from < entries.length) {
      if (!this.lastText || this.lastLines >= blockLines) this.startBlock();
      const take = Math.min(blockLines - this.lastLines, entries.length - from);
      // Every entry ends with a line break; a block's last break draws no extra
      // line, so an empty entry at the end still shows as one empty line.
      let text = '';
      for (let index = from; index < from + take; index++) text += `${entries[index]}\n`;
      this.lastText!.appendData(text);
      this.lastLines += take;
      from += take;
    }
  }

  private startBlock(): void {
    const doc = this.container.ownerDocument;
    const block = doc.createElement('div');
    block.className = 'log-block';
    this.lastText = doc.createTextNode('');
    block.appendChild(this.lastText);
    this.container.appendChild(block);
    this.lastLines = 0;
  }
}

/**
 * How to bring the end of a scrolling panel into view: smoothly, from at most
 * two panel heights away. From farther (a flood of lines in one frame) it
 * first jumps there, so the smooth part does not pass, and lay out, every
 * block in between.
 */
export function followScroll(scrollTop: number, scrollHeight: number, clientHeight: number): { jumpTo: number | null; smoothTo: number } {
  const end = Math.max(0, scrollHeight - clientHeight);
  const near = Math.max(0, end - 2 * clientHeight);
  return { jumpTo: scrollTop < near ? near : null, smoothTo: end };
}
