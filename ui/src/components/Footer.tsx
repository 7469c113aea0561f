import { groupChatUrl } from '../constants';
import { footerText } from '../frame-logic';
import { openLink } from '../links';

function checkUpdate() {
  const hook = (window as unknown as { __qelvoCheckUpdate?: () => void }).__qelvoCheckUpdate;
  if (typeof hook === 'function') hook();
}

export function Footer({ version }: { version: string | null }) {
  return (
    <footer class="footer">
      <div class="column footer-row">
        <span class="footer-text">{footerText(version)}</span>
        <div class="footer-buttons">
          <button type="button" class="btn secondary small-text" onClick={checkUpdate}>
            检查更新
          </button>
          <button type="button" class="btn secondary small-text" onClick={() => void openLink(groupChatUrl)}>
            遇到问题?进群找人帮忙
          </button>
        </div>
      </div>
    </footer>
  );
}
