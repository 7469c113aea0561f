import { describe, expect, it } from 'vitest';
import { failureHeading, outcomeRows, outcomeText, type Outcome } from './outcomes';

describe('what the failure box says for each outcome', () => {
  it.each<[string, Outcome, string]>([
    ['installed', { id: 'codex', ok: true, cause: null }, '装好了,可以用了。'],
    ['a download or step failed', { id: 'codex', ok: false, cause: 'step_failed' }, '下载或安装的时候出错了,没装完。下面的日志里写着具体原因。'],
    [
      'the network stalled',
      { id: 'codex', ok: false, cause: 'stalled' },
      '下载卡住了:很久没有任何进展,已经自动停下。多半是网络不稳,先确认 VPN / 加速器已经关掉,再点「重试」。',
    ],
    ['the time limit', { id: 'codex', ok: false, cause: 'time_limit' }, '装了太久还没装完,已经自动停下。网络慢的时候会这样,可以点「重试」再装一次。'],
    [
      'installed but not found',
      { id: 'codex', ok: false, cause: 'not_found' },
      '装完后没检测到它,可能是网络问题没下全。先确认 VPN / 加速器已经关掉,然后重试一次。',
    ],
    ['stopped by the user', { id: 'codex', ok: false, cause: 'stopped' }, '已按你的要求停止,没有装上。'],
    ['the shell did not start', { id: 'codex', ok: false, cause: 'start_failed' }, '没能启动安装程序(系统的命令行打不开),这不是网络问题。'],
    ['no plan', { id: 'codex', ok: false, cause: 'no_plan' }, '没能拿到安装计划,可以点「重试」再试一次。'],
    ['a failed call', { id: 'codex', ok: false, cause: 'call_failed', error: '安装任务异常:boom' }, '出错了:安装任务异常:boom'],
    [
      'another run under way',
      { id: 'codex', ok: false, cause: 'busy', error: '已经有一个安装正在进行,请等它结束,或先点「停止安装」。' },
      '已经有一个安装正在进行,请等它结束,或先点「停止安装」。',
    ],
    ['nothing says why', { id: 'codex', ok: false, cause: null }, '没装成功,下面的日志里写着具体原因。'],
  ])('%s', (_name, outcome, text) => {
    expect(outcomeText(outcome)).toBe(text);
  });
});

describe('the failure box', () => {
  const mixed: Outcome[] = [
    { id: 'claude-code', ok: true, cause: null },
    { id: 'codex', ok: false, cause: 'stalled' },
    { id: 'openclaw', ok: false, cause: 'not_found' },
    { id: 'hermes', ok: false, cause: 'stalled' },
  ];

  it('names each cause once with every tool it holds for, in the order first met', () => {
    expect(outcomeRows(mixed).map((row) => [row.names, row.ok])).toEqual([
      ['Claude Code', true],
      ['Codex、Hermes', false],
      ['OpenClaw', false],
    ]);
  });

  it.each<[string, Outcome[], string]>([
    ['names the tools that did not install', mixed, 'Codex、OpenClaw、Hermes 没装成功'],
    [
      'says the user stopped it when that is all that happened',
      [
        { id: 'codex', ok: true, cause: null },
        { id: 'hermes', ok: false, cause: 'stopped' },
      ],
      '已停止安装',
    ],
  ])('heading: %s', (_name, outcomes, heading) => {
    expect(failureHeading(outcomes)).toBe(heading);
  });
});
