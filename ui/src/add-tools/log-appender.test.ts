import { describe, expect, it } from 'vitest';
import { blockLines, followScroll, LogAppender } from './log-appender';

/** Just enough of a document for the appender: blocks holding one text each. */
class FakeText {
  constructor(public data: string) {}
  appendData(more: string) {
    this.data += more;
  }
}
class FakeElement {
  className = '';
  children: FakeElement[] = [];
  text: FakeText | null = null;
  constructor(readonly ownerDocument: unknown) {}
  appendChild(child: FakeElement | FakeText) {
    if (child instanceof FakeText) this.text = child;
    else this.children.push(child);
  }
}
function container() {
  const doc = {
    createElement: () => new FakeElement(doc),
    createTextNode: (data: string) => new FakeText(data),
  };
  const root = new FakeElement(doc);
  return { root, appender: new LogAppender(root as unknown as HTMLElement) };
}
const texts = (root: FakeElement) => root.children.map((block) => block.text!.data);

describe('log appender', () => {
  it('ends every entry with a line break, so an empty last entry still shows', () => {
    const { root, appender } = container();
    appender.append(['\n▶ 安装 Codex', 'added 1 package', '']);
    expect(texts(root)).toEqual(['\n▶ 安装 Codex\nadded 1 package\n\n']);
  });

  it('fills the last block before starting a new one, however the lines are split into frames', () => {
    const { root, appender } = container();
    appender.append([]);
    expect(root.children).toHaveLength(0);
    for (let frame = 0; frame < blockLines; frame++) appender.append([`${frame}`]);
    expect(root.children).toHaveLength(1);
    appender.append(['next']);
    expect(texts(root)[1]).toBe('next\n');
    appender.append(Array.from({ length: 2 * blockLines }, () => 'x'));
    expect(root.children.map((block) => block.text!.data.split('\n').length - 1)).toEqual([blockLines, blockLines, blockLines, 1]);
    expect(root.children.every((block) => block.className === 'log-block')).toBe(true);
  });

  it('keeps every line, in order, in blocks bounded by the lines, not by the frames', () => {
    const { root, appender } = container();
    for (let frame = 0; frame < 10_000; frame++) appender.append(['a', 'b', 'c', 'd', 'e']);
    appender.append(Array.from({ length: 10_000 }, (_, index) => `${index}`));
    expect(root.children.length).toBe(60_000 / blockLines);
    expect(texts(root).join('')).toBe('a\nb\nc\nd\ne\n'.repeat(10_000) + Array.from({ length: 10_000 }, (_, index) => `${index}\n`).join(''));
  });
});

describe('following the end of the log', () => {
  it.each([
    ['already at the end', 720, 1000, 280, null, 720],
    ['a few lines behind', 600, 1000, 280, null, 720],
    ['a flood behind', 0, 100_000, 280, 99_160, 99_720],
    ['content shorter than the panel', 0, 200, 280, null, 0],
  ])('%s', (_name, top, height, client, jumpTo, smoothTo) => {
    expect(followScroll(top, height, client)).toEqual({ jumpTo, smoothTo });
  });
});
