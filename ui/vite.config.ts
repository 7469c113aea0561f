import { readFileSync } from 'node:fs';
import { defineConfig } from 'vitest/config';

// The build's settings (relay address, links, version) come from the file the
// C++ build generates, so core and page can never disagree. Tests run with a
// loopback-only stand-in when no file is given.
function loadSettings(): unknown {
  const file = process.env.HARBIX_UI_SETTINGS;
  if (file) return JSON.parse(readFileSync(file, 'utf8'));
  if (process.env.VITEST) {
    return {
      version: '0.0.0-test',
      relayBaseUrl: 'http://127.0.0.1:9',
      groupChatUrl: 'http://127.0.0.1:9/group',
      chatAppSchemes: ['chata', 'chatb'],
      downloadUrls: { 'claude-code': 'http://127.0.0.1:9/claude', codex: 'http://127.0.0.1:9/codex' },
    };
  }
  throw new Error('HARBIX_UI_SETTINGS must name the generated ui_settings.json');
}

export default defineConfig({
  define: { __HARBIX_SETTINGS__: JSON.stringify(loadSettings()) },
  esbuild: { jsx: 'automatic', jsxImportSource: 'preact' },
  build: {
    outDir: process.env.HARBIX_UI_OUT_DIR ?? 'dist',
    emptyOutDir: true,
    // Everything must come from the program itself: no inline data URLs.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    target: 'safari15',
  },
  test: { environment: 'node', include: ['src/**/*.test.ts'] },
});
