import { invoke } from './bridge';
import { failureText } from './calls';
import { linkFailureNotice, notices } from './notices';

/**
 * Opens an outside link through the core; if that fails, the page opens it
 * itself, and says why the core could not, with the link to copy should
 * neither way reach a browser.
 */
export async function openLink(url: string): Promise<void> {
  try {
    await invoke('open_url', { url });
  } catch (error) {
    window.open(url, '_blank');
    notices.show(linkFailureNotice(failureText(error), url));
  }
}
