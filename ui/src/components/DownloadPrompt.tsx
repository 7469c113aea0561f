import { useRef } from 'preact/hooks';
import { downloadUrls } from '../constants';
import { openLink } from '../links';
import type { ToolEntry } from '../types';
import { useFocusTrap } from './use-focus-trap';

/** The prompt before a client's official download page; the overlay around it acts as "先不用". */
export function DownloadPrompt({ tool, onClose }: { tool: ToolEntry; onClose: () => void }) {
  const dialog = useRef<HTMLDivElement>(null);
  useFocusTrap(dialog, '.prompt-later', onClose);

  const open = () => {
    onClose();
    const url = downloadUrls[tool.id];
    if (url) void openLink(url);
  };

  return (
    <div class="prompt-overlay" onClick={onClose}>
      <div
        ref={dialog}
        class="prompt-dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby="prompt-title"
        onClick={(event) => event.stopPropagation()}>
        <div class="prompt-title" id="prompt-title">获取 {tool.name} 图形界面版</div>
        <p class="prompt-text">
          {'图形界面版由官方提供,服务器在国外,下载和使用'}
          <span class="prompt-warn">通常需要先打开加速工具(VPN)</span>
          {',而且安装包较大。'}
        </p>
        <p class="prompt-text second">如果只是想用,推荐直接用我们帮你装好的命令行版,免梯子、几秒装好。</p>
        <div class="prompt-buttons">
          <button type="button" class="btn quiet prompt-later" onClick={onClose}>
            先不用
          </button>
          <button type="button" class="btn honey prompt-open" onClick={open}>
            我已开加速,打开下载页
          </button>
        </div>
      </div>
    </div>
  );
}
