// Writes the release manifest (latest.json) from the signed archives of one
// version: every platform archive found in the given folders, each with its
// address under the base address and its signature file, Base64 encoded.
//
//   node packaging/manifest.mjs --version 0.1.17 --base-url https://host/harbix \
//        [--notes-file NOTES] [--keep-notice-from CURRENT.json] [--mirrors MEMBER.json] \
//        [--pub-date ISO] --out latest.json FOLDER...
//
// The `notice` member is copied unchanged from the manifest given with
// --keep-notice-from (the one published now), so a release never drops the
// maker's announcement; without it the manifest has no notice (null). The
// signed `mirrors` member is copied from it likewise, unless --mirrors gives
// a new one (made by packaging/mirrors.mjs).
import { readFileSync, readdirSync, writeFileSync, existsSync, renameSync } from 'node:fs';
import { join } from 'node:path';

const platformArchives = [
  ['linux-x86_64', (v) => `harbix-${v}-linux-x86_64.tar.gz`],
  ['linux-aarch64', (v) => `harbix-${v}-linux-aarch64.tar.gz`],
  ['darwin-aarch64', (v) => `harbix-${v}-darwin-aarch64.app.tar.gz`],
  ['darwin-x86_64', (v) => `harbix-${v}-darwin-x86_64.app.tar.gz`],
];

function fail(message) {
  process.stderr.write(`manifest: ${message}\n`);
  process.exit(1);
}

function parseArgs(argv) {
  const options = { folders: [] };
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    if (arg.startsWith('--')) {
      if (i + 1 >= argv.length) fail(`${arg} needs a value`);
      options[arg.slice(2)] = argv[++i];
    } else {
      options.folders.push(arg);
    }
  }
  for (const required of ['version', 'base-url', 'out']) {
    if (!options[required]) fail(`--${required} is required`);
  }
  if (!/^\d+\.\d+\.\d+$/.test(options.version)) fail(`not a version: ${options.version}`);
  if (!options['base-url'].startsWith('https://')) fail('the base address must be https');
  if (options.folders.length === 0) fail('name at least one folder with signed archives');
  return options;
}

const options = parseArgs(process.argv.slice(2));
const baseUrl = options['base-url'].replace(/\/+$/, '');

const platforms = {};
for (const [target, name] of platformArchives) {
  const file = name(options.version);
  const folder = options.folders.find((f) => existsSync(join(f, file)));
  if (!folder) continue;
  const signature = join(folder, `${file}.minisig`);
  if (!existsSync(signature)) fail(`${file} has no signature (${signature})`);
  platforms[target] = {
    url: `${baseUrl}/${encodeURIComponent(file)}`,
    signature: Buffer.from(readFileSync(signature)).toString('base64'),
  };
}
if (Object.keys(platforms).length === 0) fail(`no archive of ${options.version} in ${options.folders.join(', ')}`);

let notice = null;
let mirrors;
if (options['keep-notice-from']) {
  const current = JSON.parse(readFileSync(options['keep-notice-from'], 'utf8'));
  if (current === null || typeof current !== 'object' || Array.isArray(current)) {
    fail(`${options['keep-notice-from']} is not a manifest object`);
  }
  notice = current.notice ?? null;
  mirrors = current.mirrors;
}
if (options.mirrors) {
  mirrors = JSON.parse(readFileSync(options.mirrors, 'utf8'));
  if (mirrors === null || typeof mirrors !== 'object' || typeof mirrors.signature !== 'string') {
    fail(`${options.mirrors} is not a signed mirrors member`);
  }
}

const manifest = {
  version: options.version,
  notes: options['notes-file'] ? readFileSync(options['notes-file'], 'utf8').trim() : '',
  pub_date: options['pub-date'] ?? new Date().toISOString().replace(/\.\d{3}Z$/, 'Z'),
  platforms,
  notice,
  ...(mirrors === undefined ? {} : { mirrors }),
};
const temporary = `${options.out}.tmp`;
writeFileSync(temporary, `${JSON.stringify(manifest, null, 2)}\n`);
renameSync(temporary, options.out);
process.stdout.write(`manifest: ${options.out} (${Object.keys(platforms).join(', ')})\n`);
