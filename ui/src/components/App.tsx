import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import { runStore } from '../add-tools/run-store';
import type { Resume } from '../connect-logic';
import type { Zone } from '../constants';
import { trackInputModality } from '../input-modality';
import type { Startup } from '../startup';
import type { Diagnosis } from '../types';
import { AddTools } from './AddTools';
import { Banner } from './Banner';
import { CapabilityCenter } from './CapabilityCenter';
import { ConnectModels } from './ConnectModels';
import { Footer } from './Footer';
import { Header } from './Header';
import { MyTools } from './MyTools';
import { PendingView } from './PendingView';
import { Toasts } from './Toasts';
import { useToolList, type ToolList } from './use-tool-list';
import { VpnStrip } from './VpnStrip';

interface ViewProps {
  zone: Zone;
  toolList: ToolList;
  diagnosis: Diagnosis | null;
  setZone: (zone: Zone) => void;
  /** Set when Connect models opens for one tool's verdict. */
  resume: Resume | null;
  connectFor: (resume: Resume | null) => void;
}

/** The view of the current zone; the view that is left is discarded. */
function ZoneView({ zone, toolList, diagnosis, setZone, resume, connectFor }: ViewProps) {
  switch (zone) {
    case 'home':
      return (
        <MyTools
          tools={toolList.tools}
          diagnosis={diagnosis}
          onAdd={() => setZone('install')}
          onConnect={connectFor}
          installing={runStore}
          onUpdate={(id, version) => {
            runStore.update(id, version, toolList);
            setZone('install');
          }}
        />
      );
    case 'install':
      return <AddTools tools={toolList.tools} frame={toolList} onConnect={() => setZone('relay')} />;
    case 'relay':
      return <ConnectModels tools={toolList.tools} onAddTools={() => setZone('install')} resume={resume} />;
    case 'resources':
      return <CapabilityCenter tools={toolList.tools} />;
    default:
      return <PendingView zone={zone} />;
  }
}

export function App({ startup }: { startup: Startup }) {
  const [zone, setZoneState] = useState<Zone>('home');
  // The view that is entered starts afresh, at its top. The scroll is reset
  // before it renders, so that the view may scroll itself when it mounts.
  const content = useRef<HTMLElement>(null);
  const shown = useRef(zone);
  const [resume, setResume] = useState<Resume | null>(null);
  const setZone = useCallback((next: Zone) => {
    if (next !== shown.current && content.current) content.current.scrollTop = 0;
    shown.current = next;
    setResume(null);
    setZoneState(next);
  }, []);
  // Connect models, for one tool's verdict when given one.
  const connectFor = useCallback(
    (next: Resume | null) => {
      setZone('relay');
      setResume(next);
    },
    [setZone],
  );
  const goHome = useCallback(() => setZone('home'), [setZone]);
  const toolList = useToolList(startup, goHome);
  // Answers already in show in the first frame; the others land when they come.
  const [diagnosis, setDiagnosis] = useState<Diagnosis | null>(() => startup.diagnosis.value ?? null);
  const [version, setVersion] = useState<string | null>(() => startup.version.value ?? null);

  // An install begun before a reload goes on in the core: follow it from the start, whatever view is shown.
  useEffect(() => void runStore.follow(toolList), []);
  useEffect(() => trackInputModality(document, document.documentElement), []);

  useEffect(() => {
    // Also when the answer is in already: it may have come after the first
    // frame took its value and before this effect, and would be lost. The
    // same value again changes nothing.
    void startup.diagnosis.promise.then(setDiagnosis);
    void startup.version.promise.then(setVersion);
  }, [startup]);

  return (
    <div class="frame">
      <Header zone={zone} onZone={setZone} />
      <div class="strips">
        <Banner />
      </div>
      {/* The strip speaks of the relay; installs go through the mirrors at home and want no VPN. */}
      <VpnStrip diagnosis={diagnosis} hidden={zone === 'install'} />
      <main class="content" ref={content}>
        <div class="column content-column">
          <ZoneView
            zone={zone}
            toolList={toolList}
            diagnosis={diagnosis}
            setZone={setZone}
            resume={resume}
            connectFor={connectFor}
          />
        </div>
      </main>
      <Toasts onGo={setZone} />
      <Footer version={version} />
    </div>
  );
}
