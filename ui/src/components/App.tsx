import { useCallback, useEffect, useState } from 'preact/hooks';
import { builtInTools, type Zone } from '../constants';
import { withDetection } from '../frame-logic';
import type { Startup } from '../startup';
import type { Diagnosis, ToolEntry, ToolStatus } from '../types';
import { Banner } from './Banner';
import { CapabilityCenter } from './CapabilityCenter';
import { ConnectModels } from './ConnectModels';
import { Footer } from './Footer';
import { Header } from './Header';
import { MyTools } from './MyTools';
import { PendingView } from './PendingView';
import { VpnStrip } from './VpnStrip';

export function App({ startup }: { startup: Startup }) {
  const [zone, setZone] = useState<Zone>('home');
  // Answers already in show in the first frame; the others land when they come.
  const [tools, setTools] = useState<ToolEntry[]>(() =>
    startup.detection.settled ? withDetection(builtInTools, startup.detection.value ?? null) : [...builtInTools],
  );
  const [diagnosis, setDiagnosis] = useState<Diagnosis | null>(() => startup.diagnosis.value ?? null);
  const [version, setVersion] = useState<string | null>(() => startup.version.value ?? null);

  const applyStatuses = useCallback((statuses: ToolStatus[] | null) => {
    setTools((current) => withDetection(current, statuses));
  }, []);

  useEffect(() => {
    if (!startup.diagnosis.settled) void startup.diagnosis.promise.then(setDiagnosis);
    if (!startup.detection.settled) void startup.detection.promise.then(applyStatuses);
    if (!startup.version.settled) void startup.version.promise.then(setVersion);
  }, [startup, applyStatuses]);

  return (
    <div class="frame">
      <Header zone={zone} onZone={setZone} />
      <div class="strips">
        <Banner />
      </div>
      <VpnStrip diagnosis={diagnosis} />
      <main class="content">
        <div class="column content-column">
          {zone === 'home' ? (
            <MyTools tools={tools} diagnosis={diagnosis} onAdd={() => setZone('install')} />
          ) : zone === 'relay' ? (
            <ConnectModels tools={tools} />
          ) : zone === 'resources' ? (
            <CapabilityCenter />
          ) : (
            <PendingView zone={zone} />
          )}
        </div>
      </main>
      <Footer version={version} />
    </div>
  );
}
