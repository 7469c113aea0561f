import { Component, createRef } from 'preact';
import type { InstallRun, RunSnapshot } from '../add-tools/install-run';
import { followScroll, LogAppender } from '../add-tools/log-appender';
import { failedHeading, positionText, progressWidth, toolName } from '../add-tools/progress';
import { groupChatUrl } from '../constants';
import { openLink } from '../links';

/**
 * The log panel. Its lines are appended straight to the page once a frame,
 * outside the component tree, so it renders once per run and never again.
 */
class InstallLog extends Component<{ run: InstallRun }> {
  private panel = createRef<HTMLDivElement>();
  private lines = createRef<HTMLDivElement>();
  private stop: (() => void) | null = null;

  override componentDidMount() {
    const { run } = this.props;
    const appender = new LogAppender(this.lines.current!);
    let shown = 0;
    const follow = () => {
      if (run.log.length === shown) return;
      appender.append(run.log.slice(shown));
      shown = run.log.length;
      // The end of the log into view: inside the panel, then the panel in the content area when needed.
      // WebKit stops an element's own smooth scroll when the element is
      // scrolled into view, so the content area moves first.
      const panel = this.panel.current!;
      panel.scrollIntoView({ block: 'nearest', behavior: 'smooth' });
      const { jumpTo, smoothTo } = followScroll(panel.scrollTop, panel.scrollHeight, panel.clientHeight);
      if (jumpTo !== null) panel.scrollTop = jumpTo;
      panel.scrollTo({ top: smoothTo, behavior: 'smooth' });
    };
    follow();
    this.stop = run.subscribe(follow);
  }

  override shouldComponentUpdate() {
    return false;
  }

  override componentWillUnmount() {
    this.stop?.();
  }

  render() {
    return (
      <div class="install-log" ref={this.panel}>
        <div class="install-log-lines" ref={this.lines} />
      </div>
    );
  }
}

function Installing({ snapshot }: { snapshot: RunSnapshot }) {
  const position = positionText(snapshot.planCount, snapshot.position);
  return (
    <div class="run-installing">
      <div class="run-line">
        <span class="dot pulsing honey-dot" />
        <span>
          正在安装 {snapshot.currentTool ? toolName(snapshot.currentTool) : ''}
          {position && <span class="run-position">{position}</span>}
        </span>
      </div>
      <div class="run-bar">
        <div class="run-bar-fill" style={{ width: `${progressWidth(snapshot.planCount, snapshot)}%` }} />
      </div>
      {snapshot.stepTitle && <div class="run-step">当前进行:{snapshot.stepTitle}</div>}
    </div>
  );
}

const failedExplanation =
  '装完后没检测到它,可能是网络问题没下全。先确认 VPN / 加速器已经关掉,然后重试一次。 要是还不行,进群让我们帮你看看,群里有人工和智能助手。';

function Failed({ failed }: { failed: readonly string[] }) {
  return (
    <div class="add-box run-failed">
      <div class="run-failed-head">{failedHeading(failed)}</div>
      <p class="run-failed-text">{failedExplanation}</p>
      <button type="button" class="btn secondary medium-secondary run-help" onClick={() => void openLink(groupChatUrl)}>
        进群找人帮忙
      </button>
    </div>
  );
}

export function RunView({ run, snapshot }: { run: InstallRun; snapshot: RunSnapshot }) {
  return (
    <div class="run">
      {snapshot.phase === 'installing' && <Installing snapshot={snapshot} />}
      {snapshot.phase === 'done' && <div class="run-done">全部装好了!正在带你回到「我的工具」…</div>}
      {snapshot.phase === 'failed' && <Failed failed={snapshot.failed} />}
      {snapshot.logLength > 0 && <InstallLog run={run} />}
    </div>
  );
}
