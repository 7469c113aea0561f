// The relay root: the one address every tool's settings are built from,
// made from whatever the user typed or pasted. The core applies the same rule
// with the same sentences, so the window never sends an address the core
// would read differently.

export const relayRefusals = {
  empty: '请先填入中转站地址。',
  scheme: '中转站地址只能用 http:// 或 https:// 开头。',
  malformed: '这个中转站地址看起来不对,请检查一下。',
} as const;

/** The root, or the sentence saying why the address cannot be used. */
export type RelayRoot = { ok: true; root: string } | { ok: false; refusal: string };

const edgeSpace = /^\p{White_Space}+|\p{White_Space}+$/gu;
const anySpace = /\p{White_Space}/u;

/** `text` without Unicode white space at either end. */
export function trimSpace(text: string): string {
  return text.replace(edgeSpace, '');
}

/**
 * The root of a relay address: trimmed; "https://" put in front when it names
 * no scheme; only http and https, a host and no inner white space accepted;
 * trailing slashes, then one trailing "/v1", then trailing slashes dropped.
 */
export function relayRoot(address: string): RelayRoot {
  const trimmed = trimSpace(address);
  if (trimmed === '') return { ok: false, refusal: relayRefusals.empty };
  // A scheme is whatever stands before a "://" that comes ahead of any other
  // "/": "://h" names an empty one, while "h/x?u=http://y" names none.
  const firstSlash = trimmed.indexOf('/');
  const named = firstSlash > 0 && trimmed.startsWith('://', firstSlash - 1) ? firstSlash - 1 : -1;
  const full = named < 0 ? `https://${trimmed}` : trimmed;
  const schemeEnd = named < 0 ? 'https'.length : named;
  const scheme = full.slice(0, schemeEnd).toLowerCase();
  if (scheme !== 'http' && scheme !== 'https') return { ok: false, refusal: relayRefusals.scheme };
  const afterScheme = schemeEnd + '://'.length;
  const pathStart = full.indexOf('/', afterScheme);
  const hostEnd = pathStart < 0 ? full.length : pathStart;
  if (hostEnd === afterScheme || anySpace.test(full)) return { ok: false, refusal: relayRefusals.malformed };
  // Only the path loses "/v1": a host named "v1" stays.
  let path = full.slice(hostEnd).replace(/\/+$/, '');
  if (path.endsWith('/v1')) path = path.slice(0, -'/v1'.length);
  path = path.replace(/\/+$/, '');
  return { ok: true, root: full.slice(0, hostEnd) + path };
}
