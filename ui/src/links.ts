import { invoke } from './bridge';

/** Opens an outside link through the core; if that fails, the page opens it itself. */
export async function openLink(url: string): Promise<void> {
  try {
    await invoke('open_url', { url });
  } catch {
    window.open(url, '_blank');
  }
}
