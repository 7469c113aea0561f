import { useEffect, useRef, useState } from 'preact/hooks';
import { invoke } from '../bridge';
import {
  addressNote,
  addressRoot,
  applyButtonText,
  applyFailureLines,
  canApply,
  canFetch,
  configurableTools,
  configuredRelayLines,
  ConnectModel,
  doneNotes,
  fetchButtonText,
  fetchErrorHelp,
  fetchErrorText,
  fetchFailure,
  givenAddress,
  isRepeatClick,
  keyHintParts,
  modelCountText,
  readConfiguredRelays,
  resumeText,
  rowMark,
  showsDone,
  showsModelSteps,
  toolHold,
  toolsToApply,
  type ConfiguredRelay,
  type ConnectState,
  type Resume,
} from '../connect-logic';
import { groupChatUrl, relayChoices } from '../constants';
import { openLink } from '../links';
import {
  applyThenTry,
  checkNetwork,
  closingBox,
  closingHeading,
  closingTone,
  nextStepLabel,
  stillTryingNote,
  ToolTries,
  type ClosingBox,
  withModelListed,
  type NextStep,
  type TryRow,
} from '../try-logic';
import type { ToolEntry } from '../types';
import { BadgeChip } from './BadgeChip';
import { IconTile } from './IconTile';
import { RestoreSection } from './RestoreSection';
import { SavedRelays } from './SavedRelays';
import { SavedRelaysModel, type SavedRelaysState } from '../saved-relays';
import { TryStatus } from './TryStatus';

const sampleAddress = 'https://api.example.com';

/**
 * The relay each tool's file names, asked when the view opens, after each
 * apply that ends and whenever `listed` (the saved relays, read again after a
 * switch) changes.
 */
function useConfiguredRelays(status: ConnectState['status'], listed: unknown): ConfiguredRelay[] {
  const [relays, setRelays] = useState<ConfiguredRelay[]>([]);
  const settled = status !== 'applying';
  useEffect(() => {
    if (!settled) return;
    let alive = true;
    invoke('configured_relays', {}).then(
      (answer) => alive && setRelays(readConfiguredRelays(answer)),
      () => undefined,
    );
    return () => {
      alive = false;
    };
  }, [settled, listed]);
  return relays;
}

const value = (event: Event) => (event.currentTarget as HTMLInputElement | HTMLSelectElement).value;

/** The box's heading: 配好了 in green, waiting in grey, none working in honey. */
function titleClass(box: ClosingBox): string {
  if (box.title !== null) return 'connect-done-title';
  return box.pending ? 'connect-done-title waiting' : 'connect-done-title none';
}

interface Props {
  tools: ToolEntry[];
  /** Switches to 添加工具, where a tool too old or missing is put right. */
  onAddTools: () => void;
  /** Opened from a tool's failed try: its relay and the step to take. */
  resume?: Resume | null;
}

/** Scrolls a result that just appeared into view, gently, when it is out of sight. */
function reveal(element: HTMLElement | null, focus?: HTMLElement | null) {
  element?.scrollIntoView({ block: 'nearest', behavior: 'smooth' });
  focus?.focus({ preventScroll: true });
}

export function ConnectModels({ tools, onAddTools, resume = null }: Props) {
  const [view] = useState(
    () => new ConnectModel(tools, (name, args) => invoke(name, args), (next) => setState(next), undefined, resume),
  );
  const [state, setState] = useState<ConnectState>(view.state);
  const [tries] = useState(() => new ToolTries((name, args) => invoke(name, args), (next) => setRows(next)));
  const [rows, setRows] = useState<Readonly<Record<string, TryRow>>>(tries.state);
  const [saved] = useState(
    () =>
      new SavedRelaysModel(
        (name, args) => invoke(name, args),
        (next) => setSavedState(next),
        (ids) => void tries.tryAll(ids),
        // Their files point elsewhere now: what this view wrote to them is gone.
        (ids) => view.putBack(ids),
      ),
  );
  const [savedState, setSavedState] = useState<SavedRelaysState>(saved.state);
  // The network check's sentence per tool that could not reach the relay.
  const [checks, setChecks] = useState<Record<string, string>>({});
  const keyField = useRef<HTMLInputElement>(null);
  const modelSelect = useRef<HTMLSelectElement>(null);
  const fetchButton = useRef<HTMLButtonElement>(null);
  const appliedRelay = useRef('');
  const errorBox = useRef<HTMLDivElement>(null);
  const modelSection = useRef<HTMLDivElement>(null);
  const doneBox = useRef<HTMLDivElement>(null);
  const lastStatus = useRef(state.status);
  useEffect(
    () => () => {
      view.discard();
      tries.discard();
      saved.discard();
    },
    [view, tries, saved],
  );
  // The list again once an apply settled: the tools it wrote now use that relay.
  const settled = state.status !== 'applying';
  useEffect(() => {
    if (settled) void saved.load();
  }, [saved, settled]);
  // Sent here by a verdict: the key is asked for again, in its own field.
  useEffect(() => {
    if (resume) reveal(keyField.current, keyField.current);
  }, [resume]);
  // A fetch's outcome appears below the fold: bring it into view.
  useEffect(() => {
    const before = lastStatus.current;
    lastStatus.current = state.status;
    if (before !== 'fetching') return;
    if (state.status === 'error') reveal(errorBox.current);
    // Models fetched with this address and key: a relay worth keeping.
    if (state.status === 'fetched') {
      const fetched = view.state;
      void saved.save({
        baseUrl: givenAddress(fetched),
        apiKey: fetched.key.trim(),
        models: fetched.models.map((model) => model.id),
        model: fetched.model === '' ? null : fetched.model,
      });
    }
    if (state.status === 'fetched') {
      reveal(modelSection.current, view.state.resume?.step === 'model' ? modelSelect.current : null);
    }
  }, [state.status, view, saved]);
  useEffect(() => {
    if (state.status === 'done') reveal(doneBox.current);
  }, [state.status]);
  // The network check's finding lengthens the error box: keep it in view.
  useEffect(() => {
    if (state.check !== '') reveal(errorBox.current);
  }, [state.check]);

  const apply = () => {
    setChecks({});
    // The relay the tools were given, for a network check after a later edit of the field.
    const root = addressRoot(view.state);
    appliedRelay.current = root.ok ? root.root : givenAddress(view.state);
    void applyThenTry(view, tries);
  };
  const goTo = (step: NextStep, id: string) => {
    // With no model to choose, the model step starts by fetching the list again.
    const model = modelSelect.current?.disabled ? fetchButton.current : modelSelect.current;
    const field = step === 'key' ? keyField.current : step === 'model' ? model : null;
    if (field) {
      field.scrollIntoView({ block: 'center' });
      field.focus();
    } else if (step === 'add-tools') {
      onAddTools();
    } else if (step === 'network') {
      setChecks((now) => ({ ...now, [id]: '正在检查…' }));
      void checkNetwork((name, args) => invoke(name, args), appliedRelay.current).then((message) =>
        setChecks((now) => ({ ...now, [id]: message })),
      );
    }
  };
  // A model verdict for a model the relay lists says the relay cannot serve it to that tool.
  const listed = state.models.map((model) => model.id);
  const triedModel = state.applied?.model ?? '';
  const shownRows: Record<string, TryRow | undefined> = {};
  for (const id of state.configured) shownRows[id] = withModelListed(rows[id], id, triedModel, listed);
  const box = showsDone(state) ? closingBox(state.configured, shownRows as Record<string, TryRow>) : null;

  const configurable = configurableTools(tools);
  const note = addressNote(state);
  const failureLines = state.report ? applyFailureLines(state.report) : [];
  const current = configuredRelayLines(useConfiguredRelays(state.status, savedState.relays));
  const hint = keyHintParts(state.choice);
  return (
    <section class="connect" data-view="relay" data-status={state.status}>
      <div class="view-heading">
        <h1>连接模型</h1>
        <p>选一个中转服务、填入密钥、选好模型,我们就帮你把所有工具一次性配好。配好就能直接用,不用自己改任何文件。</p>
      </div>

      {current.length > 0 && (
        <div class="connect-current">
          <div class="connect-current-head">各工具设置里的中转站</div>
          {current.map((line) => (
            <div key={line} class="connect-current-line">
              {line}
            </div>
          ))}
        </div>
      )}

      <SavedRelays
        tools={tools}
        model={saved}
        state={savedState}
        rows={rows}
        onRetry={(id) => void tries.tryOne(id)}
        onStop={(id) => void tries.stop(id)}
      />

      <div class="connect-section">
        <div class="section-label">第一步 · 选择中转服务</div>
        <div class="connect-rows">
          {relayChoices.map((choice) => (
            <label key={choice.id} class={choice.id === state.choice.id ? 'card connect-row chosen' : 'card connect-row'} data-relay={choice.id}>
              <input
                type="radio"
                name="relay"
                checked={choice.id === state.choice.id}
                onChange={() => view.chooseRelay(choice)}
              />
              <span class="connect-row-text">
                <span class="connect-row-title">
                  <span class="connect-row-name">{choice.name}</span>
                  {choice.recommended && <BadgeChip tone="honey">推荐</BadgeChip>}
                </span>
                <span class="connect-row-note">{choice.note}</span>
              </span>
            </label>
          ))}
        </div>
        {state.choice.custom && (
          <input
            class="field custom-address"
            type="text"
            inputMode="url"
            autoComplete="off"
            spellcheck={false}
            aria-invalid={note?.kind === 'refused'}
            placeholder={`填入接口地址,例如 ${sampleAddress}`}
            readOnly={state.status === 'applying'}
            value={state.customAddress}
            onInput={(event) => view.setCustomAddress(value(event))}
          />
        )}
        {note && <div class={`field-hint address-note ${note.kind}`}>{note.text}</div>}
      </div>

      <div class="connect-section">
        <div class="section-label">第二步 · 填入密钥</div>
        {state.resume && <div class="resume-note">{resumeText(state.resume)}</div>}
        <div class="key-row">
          <input
            ref={keyField}
            class="field key-field"
            type="password"
            autoComplete="off"
            spellcheck={false}
            placeholder="把你的密钥粘贴到这里"
            readOnly={state.status === 'applying'}
            value={state.key}
            onInput={(event) => view.setKey(value(event))}
            onKeyDown={(event) => event.key === 'Enter' && void view.fetchModels()}
          />
          <button ref={fetchButton} type="button" class="btn blue fetch-button" disabled={!canFetch(state)} onClick={() => void view.fetchModels()}>
            {fetchButtonText(state.status)}
          </button>
        </div>
        <div class="field-hint key-hint">
          {hint.link && (
            <button type="button" class="text-link key-hint-link" onClick={() => void openLink(hint.link!.url)}>
              {hint.link.text}
            </button>
          )}
          {hint.rest}
        </div>
        {state.status === 'error' && (
          <div class="connect-error" ref={errorBox} role="alert">
            {failureLines.length === 0 ? (
              <div class="connect-error-text">{fetchErrorText(state.error)}</div>
            ) : (
              failureLines.map((line, index) => (
                <div key={index} class={`connect-error-text report-line ${line.tone}`}>
                  {line.text}
                </div>
              ))
            )}
            {state.check !== '' && <div class="connect-error-check">网络检查:{state.check}</div>}
            <div class="connect-error-help">{fetchErrorHelp(fetchFailure(state.error))}</div>
            <button type="button" class="btn secondary group-button" onClick={() => void openLink(groupChatUrl)}>
              进群找人帮忙
            </button>
          </div>
        )}
      </div>

      {showsModelSteps(state.status) && (
        <>
          <div class="connect-section" ref={modelSection}>
            <div class="section-label">第三步 · 选择模型</div>
            <select
              ref={modelSelect}
              class="field model-select"
              value={state.model}
              disabled={state.models.length === 0}
              onChange={(event) => view.chooseModel(value(event))}
            >
              {state.models.map((model, index) => (
                <option key={index} value={model.id}>
                  {model.display_name}
                </option>
              ))}
            </select>
            <div class="field-hint" aria-live="polite">
              {modelCountText(state.models.length)}
            </div>
          </div>

          <div class="connect-section">
            <div class="section-label">第四步 · 配置到这些工具</div>
            {configurable.length === 0 ? (
              <p class="connect-no-tools">还没有装好的工具。先去「添加工具」装一个,再回来配置。</p>
            ) : (
              <div class="connect-rows">
                {configurable.map((tool) => {
                  const hold = toolHold(state, tool.id);
                  const mark = rowMark(state, tool.id, rows[tool.id]);
                  return (
                    <label
                      key={tool.id}
                      class={hold ? 'card connect-row connect-tool held' : 'card connect-row connect-tool'}
                      data-tool={tool.id}
                    >
                      <input
                        type="checkbox"
                        checked={hold === null && state.selection.includes(tool.id)}
                        disabled={hold !== null}
                        onChange={() => view.toggleTool(tool.id)}
                      />
                      <IconTile tool={tool} size={36} pad={4} radius="small" />
                      <span class="connect-row-text">
                        <span class="connect-row-name">{tool.name}</span>
                        {hold && <span class="connect-tool-hold">{hold}</span>}
                        {box && state.configured.includes(tool.id) && (
                          <TryStatus
                            row={shownRows[tool.id]}
                            onRetry={() => void tries.tryOne(tool.id)}
                            onStop={() => void tries.stop(tool.id)}
                            onChange={(step) => goTo(step, tool.id)}
                          />
                        )}
                      </span>
                      {mark && <span class={`configured-mark ${mark.tone}`}>{mark.text}</span>}
                    </label>
                  );
                })}
              </div>
            )}
          </div>

          {configurable.length > 0 && (
            <button type="button" class="btn honey large apply-button" disabled={!canApply(state)} onClick={(event) => isRepeatClick(event.detail) || apply()}>
              {applyButtonText(toolsToApply(state).length, state.status)}
            </button>
          )}
        </>
      )}

      {box && (
        <div class={`connect-done ${closingTone(box)}`} aria-live="polite" ref={doneBox}>
          <div class={titleClass(box)}>{closingHeading(box)}</div>
          {box.title !== null && <div class="connect-done-text">回到「我的工具」点开任意一个,直接开始使用。</div>}
          {box.title !== null && box.pending && <div class="connect-done-text">{stillTryingNote(state.configured, rows)}</div>}
          {box.lines.map((line) => (
            <div key={line.id} class="connect-done-step" data-tool={line.id}>
              <div class="connect-done-step-text">{line.text}</div>
              {line.step && (
                <button type="button" class="btn secondary next-step" data-step={line.step} onClick={() => goTo(line.step!, line.id)}>
                  {nextStepLabel(line.step)}
                </button>
              )}
              {checks[line.id] && <div class="network-check">网络检查:{checks[line.id]}</div>}
            </div>
          ))}
          {doneNotes(state.report).map((line, index) => (
            <div key={index} class="connect-done-note">
              {line}
            </div>
          ))}
        </div>
      )}

      <RestoreSection
        tools={configurable}
        onPutBack={(ids) => {
          view.putBack(ids);
          void saved.load();
        }}
      />
    </section>
  );
}
