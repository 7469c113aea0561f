import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { build, type Plugin } from 'vite';
import { defineConfig } from 'vitest/config';

// The build's settings (relay address, links, version, start-up calls) come
// from the file the C++ build generates, so core and page can never disagree.
// Tests run with a loopback-only stand-in when no file is given.
interface Settings {
  version: string;
  startupCalls: { name: string; args: Record<string, unknown> }[];
  [name: string]: unknown;
}

function loadSettings(): Settings {
  const file = process.env.HARBIX_UI_SETTINGS;
  if (file) {
    const settings = JSON.parse(readFileSync(file, 'utf8')) as Settings;
    if (!Array.isArray(settings.startupCalls)) throw new Error(`${file} lists no startupCalls: configure the build again`);
    return settings;
  }
  if (process.env.VITEST) {
    return {
      version: '0.0.0-test',
      relayBaseUrl: 'http://127.0.0.1:9',
      groupChatUrl: 'http://127.0.0.1:9/group',
      chatAppSchemes: ['chata', 'chatb'],
      downloadUrls: { 'claude-code': 'http://127.0.0.1:9/claude', codex: 'http://127.0.0.1:9/codex' },
      startupCalls: [
        { name: 'diagnose_connectivity', args: { baseUrl: 'http://127.0.0.1:9' } },
        { name: 'detect_all', args: {} },
      ],
    };
  }
  throw new Error('HARBIX_UI_SETTINGS must name the generated ui_settings.json');
}

const settings = loadSettings();
const define = {
  __HARBIX_SETTINGS__: JSON.stringify(settings),
  __HARBIX_STARTUP_CALLS__: JSON.stringify(settings.startupCalls),
};
const target = 'safari15';

// What every shell takes from the interface build besides the page, under
// shell/ (never served to the page): the bridge script it injects into the
// page's isolated world, one classic script with nothing to load, and the
// list of start-up calls it begins before the page exists.
function shellFiles(): Plugin {
  return {
    name: 'harbix-shell-files',
    apply: 'build',
    async generateBundle() {
      const built = await build({
        configFile: false,
        logLevel: 'warn',
        define,
        build: {
          write: false,
          target,
          minify: true,
          modulePreload: false,
          rollupOptions: {
            input: fileURLToPath(new URL('src/shell-bridge/main.ts', import.meta.url)),
            output: { format: 'iife' },
          },
        },
      });
      const [script, ...more] = (Array.isArray(built) ? built : [built]).flatMap((result) =>
        'output' in result ? result.output : [],
      );
      if (script?.type !== 'chunk' || more.length > 0) throw new Error('the bridge script must build into one script');
      this.emitFile({ type: 'asset', fileName: 'shell/bridge.js', source: script.code });
      this.emitFile({ type: 'asset', fileName: 'shell/startup-calls.json', source: JSON.stringify(settings.startupCalls) });
    },
  };
}

export default defineConfig({
  define,
  esbuild: { jsx: 'automatic', jsxImportSource: 'preact' },
  plugins: [shellFiles()],
  build: {
    outDir: process.env.HARBIX_UI_OUT_DIR ?? 'dist',
    emptyOutDir: true,
    // Everything must come from the program itself: no inline data URLs.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    target,
  },
  test: { environment: 'node', include: ['src/**/*.test.ts'] },
});
