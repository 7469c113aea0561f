// Texts, the built-in tool list and the build's settings, in one place.
import claudeLogo from './assets/claude-code.png';
import codexLogo from './assets/codex.png';
import openclawLogo from './assets/openclaw.png';
import hermesLogo from './assets/hermes.png';
import type { RelayChoice, ToolEntry } from './types';

export const settings = __HARBIX_SETTINGS__;

export const relayBaseUrl = settings.relayBaseUrl;
export const groupChatUrl = settings.groupChatUrl;
export const downloadUrls: Readonly<Record<string, string>> = settings.downloadUrls;

export const brandTitle = 'Qelvo AI 工具箱';
export const brandSubtitle = '四款顶尖 AI 编程助手,一处安装、一键启用,全程零命令、零配置烦恼。';
export const footerBrand = 'Qelvo出品 · 工具箱免费给粉丝用';

export type Zone = 'home' | 'install' | 'relay' | 'resources';

export const zones: ReadonlyArray<{ id: Zone; label: string }> = [
  { id: 'home', label: '我的工具' },
  { id: 'install', label: '添加工具' },
  { id: 'relay', label: '连接模型' },
  { id: 'resources', label: '能力中心' },
];

export const builtInTools: ReadonlyArray<ToolEntry> = [
  {
    id: 'claude-code',
    index: '01',
    name: 'Claude Code',
    tagline: 'Anthropic 出品,擅长写代码、查问题,复杂项目也能稳稳接住。',
    initial: 'C',
    accent: '#D97757',
    icon: claudeLogo,
    binary: 'claude',
    state: 'unknown',
  },
  {
    id: 'codex',
    index: '02',
    name: 'Codex',
    tagline: 'OpenAI 出品,擅长自己拆解任务、动手把活干完。',
    initial: 'O',
    accent: '#10A37F',
    icon: codexLogo,
    iconScale: 1.28,
    binary: 'codex',
    state: 'unknown',
  },
  {
    id: 'openclaw',
    index: '03',
    name: 'OpenClaw',
    tagline: '完全跑在你自己电脑上的私人助手,数据不外传,更安心。',
    initial: 'W',
    accent: '#F6B73C',
    icon: openclawLogo,
    binary: 'openclaw',
    state: 'unknown',
  },
  {
    id: 'hermes',
    index: '04',
    name: 'Hermes',
    tagline: '能在使用中不断学习的智能助手,安装包已内置运行环境,开箱即用。',
    initial: 'H',
    accent: '#7C8CFF',
    icon: hermesLogo,
    binary: 'hermes',
    state: 'unknown',
  },
];

/** The relays the Connect models view offers, in this order. */
export const relayChoices: ReadonlyArray<RelayChoice> = [
  {
    id: 'velnor',
    name: 'Qelvo的中转站',
    baseUrl: relayBaseUrl,
    note: '已优化、一键直连,新手推荐',
    recommended: true,
  },
  {
    id: 'custom',
    name: '我有自己的接口',
    baseUrl: '',
    note: '已经有别家的密钥?填进来也能用',
    custom: true,
  },
];
