import { useEffect, useState } from 'preact/hooks';
import { invoke, listen } from '../bridge';
import {
  BannerModel,
  canDismissUpdate,
  initialBanner,
  noticeTone,
  showsProgressBar,
  showsUpdateStrip,
  updateText,
  type BannerState,
  type HookHost,
} from '../banner-logic';
import { openLink } from '../links';
import type { Notice } from '../types';
import { describeUpdateFailure } from '../update-failure';
import { CloseButton } from './CloseButton';

/** The window's session storage, when the page may use it. */
function sessionMemory() {
  try {
    return window.sessionStorage;
  } catch {
    return null;
  }
}

function NoticeStrip({ notice, onClose }: { notice: Notice; onClose: () => void }) {
  return (
    <div class={`strip notice-strip ${noticeTone(notice.level)}`}>
      <div class="column strip-row">
        <span class="strip-dot" />
        <span class="strip-text">{notice.text}</span>
        {notice.link !== '' && (
          <button type="button" class="btn secondary on-strip strip-button" onClick={() => void openLink(notice.link)}>
            查看
          </button>
        )}
        <CloseButton label="关闭公告" onClose={onClose} />
      </div>
    </div>
  );
}

function UpdateStrip({ state, model }: { state: BannerState; model: BannerModel }) {
  const available = state.phase === 'available';
  const detail = state.phase === 'error' ? describeUpdateFailure(state.error).detail : '';
  return (
    <div class="strip update-strip" data-phase={state.phase}>
      <div class="column strip-row">
        <span class="strip-dot" />
        <span class="strip-text">
          {available ? (
            <>
              发现新版本 <span class="update-version">v{state.info?.version}</span>
              {state.info?.notes ? <span class="update-notes"> · {state.info.notes}</span> : null}
            </>
          ) : (
            updateText(state)
          )}
          {detail !== '' && (
            <details class="strip-details">
              <summary>详情</summary>
              <span class="strip-detail-text">{detail}</span>
            </details>
          )}
        </span>
        {showsProgressBar(state.phase) && (
          <span class="update-bar">
            <span class="update-bar-fill" style={{ width: `${state.percent}%` }} />
          </span>
        )}
        {available && (
          <span class="strip-buttons">
            <button type="button" class="btn honey small" onClick={() => void model.update()}>
              立即更新
            </button>
            <button type="button" class="btn secondary small on-strip" onClick={() => model.postpone()}>
              稍后
            </button>
          </span>
        )}
        {canDismissUpdate(state.phase) && <CloseButton label="关闭" onClose={() => model.dismissUpdate()} />}
      </div>
    </div>
  );
}

/** The notice and update strips; lives as long as the page. */
export function Banner() {
  const [state, setState] = useState<BannerState>(initialBanner);
  const [model] = useState(
    () => new BannerModel((name, args) => invoke(name, args), listen, (next) => setState(next), window as unknown as HookHost, sessionMemory()),
  );
  useEffect(() => {
    model.start();
    return () => model.stop();
  }, [model]);

  return (
    <>
      {state.notice && <NoticeStrip notice={state.notice} onClose={() => model.dismissNotice()} />}
      {showsUpdateStrip(state) && <UpdateStrip state={state} model={model} />}
    </>
  );
}
