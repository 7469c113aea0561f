import { beforeAll, describe, expect, it, vi } from 'vitest';
import { settle } from '../testing/deferred';
import { installBridge, type BridgeScope, type CoreMessage, type Transport } from './bridge-script';
import { callEvent, replyEvent } from './protocol';

type Answer = (message: CoreMessage) => Promise<unknown>;

/** A core behind the transport: records every message and answers with `answer`. */
function fakeCore(answer: Answer): Transport & { sent: CoreMessage[] } {
  const sent: CoreMessage[] = [];
  return {
    sent,
    postMessage(message) {
      sent.push(message);
      return answer(message);
    },
  };
}

/** A window at `href`, its own top unless `top` is given. */
function windowAt(href: string, core?: Transport, top?: unknown): BridgeScope {
  const scope = Object.assign(new EventTarget(), {
    top: undefined as unknown,
    document: {} as unknown,
    location: { href },
    webkit: core ? { messageHandlers: { harbix: core } } : undefined,
  });
  scope.top = top ?? scope;
  return scope;
}

/** Replies the window sent back, as their JSON texts. */
function repliesOn(scope: BridgeScope): string[] {
  const replies: string[] = [];
  scope.addEventListener(replyEvent, (event) => replies.push((event as CustomEvent<string>).detail));
  return replies;
}

const call = (scope: BridgeScope, detail: unknown) => scope.dispatchEvent(new CustomEvent(callEvent, { detail }));

describe('the page and the bridge script together', () => {
  const core = fakeCore(async ({ name, args }) => {
    if (name === 'echo') return JSON.stringify({ ok: true, value: JSON.parse(args) });
    if (name === 'refused') throw new Error('the shell refused it');
    if (name === 'garbled') return 'not json';
    return JSON.stringify({ ok: false, error: `Command ${name} not found` });
  });
  let bridge: typeof import('../bridge');

  beforeAll(async () => {
    const page = windowAt('harbix://app/index.html', core);
    expect(installBridge(page, '0.1.16')).toBe(true);
    vi.stubGlobal('window', page);
    bridge = await import('../bridge');
  });

  it('answers the version itself, without the core, and marks no answer of the core', async () => {
    expect(await bridge.appVersion()).toBe('0.1.16');
    expect(core.sent).toEqual([]);
    expect(performance.getEntriesByName(bridge.firstAnswerMark)).toHaveLength(0);
  });

  it('carries each call to the core and its answer or error text back', async () => {
    await expect(bridge.invoke('echo', { baseUrl: 'http://127.0.0.1:9', n: [1] })).resolves.toEqual({
      baseUrl: 'http://127.0.0.1:9',
      n: [1],
    });
    expect(core.sent.at(-1)).toEqual({ name: 'echo', args: '{"baseUrl":"http://127.0.0.1:9","n":[1]}' });
    expect(performance.getEntriesByName(bridge.firstAnswerMark)).toHaveLength(1);
    const failures: [string, string][] = [
      ['no_such_command', 'Command no_such_command not found'],
      ['refused', 'the shell refused it'],
      ['garbled', 'the shell answered something that is not an answer'],
    ];
    for (const [name, error] of failures) {
      await expect(bridge.invoke(name)).rejects.toBe(error);
    }
  });
});

describe('the bridge script', () => {
  it('serves only the top frame of our own page, where the handler is', async () => {
    const core = fakeCore(async () => JSON.stringify({ ok: true, value: 1 }));
    const cases: [string, BridgeScope, boolean][] = [
      ['our page', windowAt('harbix://app/index.html', core), true],
      ['a frame inside it', windowAt('harbix://app/index.html', core, {}), false],
      ['another origin', windowAt('http://127.0.0.1:8080/', core), false],
      ['a look-alike origin', windowAt('harbix://application/index.html', core), false],
      ['no handler', windowAt('harbix://app/index.html'), false],
    ];
    for (const [name, scope, serves] of cases) {
      const replies = repliesOn(scope);
      expect(installBridge(scope, '1.0.0'), name).toBe(serves);
      call(scope, JSON.stringify({ kind: 'call', id: 1, name: 'detect_all', args: '{}' }));
      await settle();
      expect(replies.length, name).toBe(serves ? 1 : 0);
    }
    expect(core.sent).toHaveLength(1);
  });

  it('answers only the document that asked, not the one the frame shows after a reload', async () => {
    const answers: ((text: unknown) => void)[] = [];
    const core: Transport = { postMessage: () => new Promise((resolve) => answers.push(resolve)) };
    const scope = windowAt('harbix://app/index.html', core);
    installBridge(scope, '1.0.0');
    const replies = repliesOn(scope);
    call(scope, JSON.stringify({ kind: 'call', id: 1, name: 'detect_all', args: '{}' }));
    call(scope, JSON.stringify({ kind: 'call', id: 2, name: 'detect_all', args: '{}' }));
    answers[0](JSON.stringify({ ok: true, value: 1 }));
    await settle();
    scope.document = {}; // the reloaded page: same window, new document
    answers[1](JSON.stringify({ ok: true, value: 2 }));
    await settle();
    expect(replies).toEqual([JSON.stringify({ id: 1, ok: true, value: '1' })]);
  });

  it('ignores events that are not calls', async () => {
    const core = fakeCore(async () => JSON.stringify({ ok: true, value: 1 }));
    const scope = windowAt('harbix://app/index.html', core);
    installBridge(scope, '1.0.0');
    const replies = repliesOn(scope);
    const details: unknown[] = [
      { kind: 'call', id: 1, name: 'detect_all', args: '{}' }, // not JSON text
      '{"kind":"call","id":1,',
      'null',
      JSON.stringify({ kind: 'call', name: 'detect_all', args: '{}' }),
      JSON.stringify({ kind: 'call', id: 1, name: 'detect_all', args: {} }),
      JSON.stringify({ kind: 'call', id: 1, args: '{}' }),
      JSON.stringify({ kind: 'other', id: 1, name: 'detect_all', args: '{}' }),
    ];
    for (const detail of details) call(scope, detail);
    await settle();
    expect(core.sent).toEqual([]);
    expect(replies).toEqual([]);
  });
});
