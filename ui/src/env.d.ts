/// <reference types="vite/client" />

declare const __HARBIX_SETTINGS__: {
  version: string;
  relayBaseUrl: string;
  groupChatUrl: string;
  chatAppSchemes: [string, string];
  downloadUrls: Record<string, string>;
};
