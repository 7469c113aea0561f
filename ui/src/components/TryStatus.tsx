import { useEffect, useState } from 'preact/hooks';
import { rowAction, rowDetail, rowText, rowTone, waitedText, type NextStep, type TryRow } from '../try-logic';

/** The page's clock, read again each second while `running`. */
function useSecondClock(running: boolean): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!running) return;
    setNow(Date.now());
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [running]);
  return now;
}

interface Props {
  row: TryRow | undefined;
  onRetry: () => void;
  /** Stops the running try; without it a running row offers no 停止. */
  onStop?: () => void;
  /** Where a failed try's change is made; without it a key or model verdict offers no button here. */
  onChange?: (step: NextStep) => void;
}

const buttonClass = { stop: 'try-stop', retry: 'try-retry', change: 'try-change' } as const;

/**
 * A tried tool's status: 正在试用… with the seconds waited and 停止, 能用了,
 * or the reason with the one button that helps (重试, or the change a wrong
 * key or model needs) and the tool's own last lines.
 */
export function TryStatus({ row, onRetry, onStop, onChange }: Props) {
  const tone = rowTone(row);
  const detail = rowDetail(row);
  const now = useSecondClock(tone === 'trying');
  const waited = waitedText(row, now);
  const action = rowAction(row, onStop !== undefined, onChange !== undefined);
  const act = () => {
    if (action?.act === 'stop') onStop?.();
    else if (action?.act === 'change') onChange?.(action.step);
    else onRetry();
  };
  return (
    <span class={`try-status ${tone}`}>
      <span class="try-status-line" aria-live="polite">
        <span class="try-status-text">{rowText(row)}</span>
        {waited !== '' && (
          <span class="try-waited" aria-hidden="true">
            {waited}
          </span>
        )}
        {action && (
          <button
            type="button"
            class={`btn secondary ${buttonClass[action.act]}`}
            data-step={action.act === 'change' ? action.step : undefined}
            disabled={action.act === 'stop' && action.disabled}
            onClick={(event) => {
              // A row may be a label: the click must not tick its box.
              event.preventDefault();
              act();
            }}
          >
            {action.label}
          </button>
        )}
      </span>
      {detail !== '' && <span class="try-detail">{detail}</span>}
    </span>
  );
}
