import { useCallback, useEffect, useState } from 'preact/hooks';
import { appVersion, invoke } from '../bridge';
import { builtInTools, relayBaseUrl, type Zone } from '../constants';
import { applyDetection, detectionFailed } from '../frame-logic';
import type { Diagnosis, ToolEntry, ToolStatus } from '../types';
import { Footer } from './Footer';
import { Header } from './Header';
import { MyTools } from './MyTools';
import { PendingView } from './PendingView';
import { VpnStrip } from './VpnStrip';

export function App() {
  const [zone, setZone] = useState<Zone>('home');
  const [tools, setTools] = useState<ToolEntry[]>(() => [...builtInTools]);
  const [diagnosis, setDiagnosis] = useState<Diagnosis | null>(null);
  const [version, setVersion] = useState<string | null>(null);

  const refresh = useCallback(async () => {
    try {
      const statuses = await invoke<ToolStatus[]>('detect_all');
      setTools((current) => applyDetection(current, statuses));
    } catch {
      setTools((current) => detectionFailed(current));
    }
  }, []);

  useEffect(() => {
    invoke<Diagnosis>('diagnose_connectivity', { baseUrl: relayBaseUrl }).then(setDiagnosis, () => setDiagnosis(null));
    void refresh();
    appVersion().then(setVersion, () => setVersion(null));
  }, [refresh]);

  return (
    <div class="frame">
      <Header zone={zone} onZone={setZone} />
      <div class="strips" />
      <VpnStrip diagnosis={diagnosis} />
      <main class="content">
        <div class="column content-column">
          {zone === 'home' ? (
            <MyTools tools={tools} diagnosis={diagnosis} onAdd={() => setZone('install')} />
          ) : (
            <PendingView zone={zone} />
          )}
        </div>
      </main>
      <Footer version={version} />
    </div>
  );
}
