import { describe, expect, it } from 'vitest';
import { relayRefusals, relayRoot, trimSpace } from './relay-root';

describe('relay root', () => {
  it.each([
    // The examples every side shares.
    ['https://r.example.com/v1', 'https://r.example.com'],
    ['https://r.example.com/', 'https://r.example.com'],
    [' r.example.com ', 'https://r.example.com'],
    ['127.0.0.1:28434/api', 'https://127.0.0.1:28434/api'],
    ['http://h/v1/v1', 'http://h/v1'],
    // Slashes on both sides of the one "/v1".
    ['https://r.example.com//v1///', 'https://r.example.com'],
    ['  https://relay.example///  ', 'https://relay.example'],
    ['https://r.example.com/api/v1/', 'https://r.example.com/api'],
    // Only a lower-case "/v1" at the very end goes.
    ['https://r.example.com/V1', 'https://r.example.com/V1'],
    ['https://r.example.com/v10', 'https://r.example.com/v10'],
    ['https://r.example.com/v1/chat', 'https://r.example.com/v1/chat'],
    ['https://r.example.com/apiv1', 'https://r.example.com/apiv1'],
    // The scheme is compared in any case and kept as typed.
    ['HTTP://r.example.com:8080/v1', 'HTTP://r.example.com:8080'],
    ['http://127.0.0.1:28434', 'http://127.0.0.1:28434'],
    // A host called v1 is a host, not a path.
    ['http://v1', 'http://v1'],
    ['v1/v1', 'https://v1'],
    // A "://" after the first "/" is no scheme.
    ['r.example.com/go?to=http://x', 'https://r.example.com/go?to=http://x'],
    // User and port are not the host; a bracketed address is.
    ['https://me@r.example.com:8443/v1', 'https://me@r.example.com:8443'],
    ['http://[::1]:8080/v1/', 'http://[::1]:8080'],
    // Unicode white space at the ends: ideographic space, no-break space, tabs and line ends.
    ['\u3000https://r.example.com/v1\u3000', 'https://r.example.com'],
    ['\u00a0\t r.example.com\r\n', 'https://r.example.com'],
  ])('%j gives %j', (typed, root) => {
    expect(relayRoot(typed)).toEqual({ ok: true, root });
  });

  it.each([
    ['', relayRefusals.empty],
    [' \t\u3000\n', relayRefusals.empty],
    ['ftp://r.example.com', relayRefusals.scheme],
    ['FILE:///etc/passwd', relayRefusals.scheme],
    ['javascript://x', relayRefusals.scheme],
    ['://r.example.com', relayRefusals.malformed],
    ['http://:8080/v1', relayRefusals.malformed],
    ['https://user@/x', relayRefusals.malformed],
    ['https://[::1/x', relayRefusals.malformed],
    ['hxxp://r.example.com', relayRefusals.scheme],
    // Scheme first: an unknown scheme without a host names its scheme.
    ['ssh://', relayRefusals.scheme],
    ['https://', relayRefusals.malformed],
    ['http:///v1', relayRefusals.malformed],
    ['/v1', relayRefusals.malformed],
    ['https://r.example .com', relayRefusals.malformed],
    ['r.example.com/a\tb', relayRefusals.malformed],
    ['https://r.example.com/\u3000v1', relayRefusals.malformed],
  ])('%j is refused: %s', (typed, refusal) => {
    expect(relayRoot(typed)).toEqual({ ok: false, refusal });
  });

  it('uses the sentences every side shares', () => {
    expect(relayRefusals).toEqual({
      empty: '请先填入中转站地址。',
      scheme: '中转站地址只能用 http:// 或 https:// 开头。',
      malformed: '这个中转站地址看起来不对,请检查一下。',
    });
  });

  it('trims Unicode white space only', () => {
    expect(trimSpace('\u2003 a b \u205f')).toBe('a b');
    // A zero-width no-break space is not white space.
    expect(trimSpace('\ufeffa')).toBe('\ufeffa');
  });
});
