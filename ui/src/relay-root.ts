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

/** The scheme's length when the address starts with "scheme://" (a letter, then letters, digits, "+", "-", "."), else 0. */
function schemeLength(address: string): number {
  const scheme = /^[A-Za-z][A-Za-z0-9+.-]*(?=:\/\/)/.exec(address);
  return scheme ? scheme[0].length : 0;
}

/** The host of an authority ("user@host:port"): empty when none is named. */
function hostOf(authority: string): string {
  const host = authority.slice(authority.lastIndexOf('@') + 1);
  if (host.startsWith('[')) return host.includes(']') ? host.slice(0, host.indexOf(']') + 1) : '';
  const colon = host.indexOf(':');
  return colon < 0 ? host : host.slice(0, colon);
}

/**
 * The root of a relay address: trimmed; "https://" put in front when it names
 * no scheme; only http and https, a host and no inner white space accepted;
 * trailing slashes, then one trailing "/v1", then trailing slashes dropped
 * from the path. The core reads an address by this same rule.
 */
export function relayRoot(address: string): RelayRoot {
  const given = trimSpace(address);
  if (given === '') return { ok: false, refusal: relayRefusals.empty };
  const scheme = schemeLength(given);
  if (scheme > 0 && !['http', 'https'].includes(given.slice(0, scheme).toLowerCase())) {
    return { ok: false, refusal: relayRefusals.scheme };
  }
  const full = scheme > 0 ? given : `https://${given}`;
  const authorityStart = full.indexOf('://') + '://'.length;
  const rest = full.slice(authorityStart).search(/[/?#]/);
  const authorityEnd = rest < 0 ? full.length : authorityStart + rest;
  if (hostOf(full.slice(authorityStart, authorityEnd)) === '' || anySpace.test(full)) {
    return { ok: false, refusal: relayRefusals.malformed };
  }
  // Only the path is trimmed: a host named "v1" stays.
  let path = full.slice(authorityEnd).replace(/\/+$/, '');
  if (path.endsWith('/v1')) path = path.slice(0, -'/v1'.length);
  path = path.replace(/\/+$/, '');
  return { ok: true, root: full.slice(0, authorityEnd) + path };
}
