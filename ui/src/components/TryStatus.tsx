import { retryText, rowDetail, rowText, rowTone, type TryRow } from '../try-logic';

/** A tried tool's status: 正在试用…, 能用了, or the reason with 重试 and the tool's own last lines. */
export function TryStatus({ row, onRetry }: { row: TryRow | undefined; onRetry: () => void }) {
  const tone = rowTone(row);
  const detail = rowDetail(row);
  return (
    <span class={`try-status ${tone}`} aria-live="polite">
      <span class="try-status-line">
        <span class="try-status-text">{rowText(row)}</span>
        {tone === 'failed' && (
          <button
            type="button"
            class="btn secondary try-retry"
            onClick={(event) => {
              // A row may be a label: the click must not tick its box.
              event.preventDefault();
              onRetry();
            }}
          >
            {retryText}
          </button>
        )}
      </span>
      {detail !== '' && <span class="try-detail">{detail}</span>}
    </span>
  );
}
