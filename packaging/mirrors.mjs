// Makes the signed `mirrors` member of the release manifest, which replaces
// the mirror lists Harbix was built with (a dead mirror dropped without a new
// release). LISTS.json holds the lists to publish, each kind optional:
//   {"npm": ["https://..."], "node": [...], "pypi": [...], "github": [...]}
//
//   node packaging/mirrors.mjs text LISTS.json > mirrors.txt
//   minisign -S -s release.key -m mirrors.txt            # the update key
//   node packaging/mirrors.mjs member LISTS.json mirrors.txt.minisig > member.json
//   node packaging/manifest.mjs ... --mirrors member.json ...
//
// The signature covers one line "KIND ADDRESS" per address, kinds in the
// order npm, node, pypi, github; Harbix refuses any other member.
import { readFileSync } from 'node:fs';

const kinds = ['npm', 'node', 'pypi', 'github'];
const mostMirrors = 8;

function fail(message) {
  process.stderr.write(`mirrors: ${message}\n`);
  process.exit(1);
}

function readLists(file) {
  const lists = JSON.parse(readFileSync(file, 'utf8'));
  if (lists === null || typeof lists !== 'object' || Array.isArray(lists)) fail(`${file} is not an object`);
  const kept = {};
  for (const kind of kinds) {
    if (lists[kind] === undefined) continue;
    const list = lists[kind];
    if (!Array.isArray(list) || list.length === 0 || list.length > mostMirrors) {
      fail(`${kind}: a list of 1 to ${mostMirrors} addresses`);
    }
    for (const address of list) {
      // What Harbix accepts: the install scripts take the address into shell text.
      if (typeof address !== 'string' || address.length > 300 || address.endsWith('/') ||
          !/^https?:\/\/[A-Za-z0-9][-A-Za-z0-9._~:/%+,=]*$/.test(address)) {
        fail(`${kind}: not a mirror address (http or https, no trailing slash): ${address}`);
      }
    }
    kept[kind] = list;
  }
  if (Object.keys(kept).length === 0) fail(`${file} names no kind of mirror`);
  return kept;
}

const [mode, listsFile, signatureFile] = process.argv.slice(2);
if (!listsFile || (mode !== 'text' && mode !== 'member') || (mode === 'member' && !signatureFile)) {
  fail('usage: mirrors.mjs text LISTS.json | mirrors.mjs member LISTS.json SIGNATURE.minisig');
}
const lists = readLists(listsFile);
if (mode === 'text') {
  process.stdout.write(kinds.flatMap((kind) => (lists[kind] ?? []).map((url) => `${kind} ${url}\n`)).join(''));
} else {
  const signature = Buffer.from(readFileSync(signatureFile)).toString('base64');
  process.stdout.write(`${JSON.stringify({ ...lists, signature }, null, 2)}\n`);
}
