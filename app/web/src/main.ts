import { nativeBridge } from './bridge';
import { NotesApp } from './notes_app';
import { loadSettings } from './startup';

const root = document.getElementById('app');
if (root) {
  const bridge = nativeBridge();
  // Asked before the page is built: the program reads the settings while the page lays
  // itself out. Start-up takes the answer, or the failure, when it begins.
  const settings = loadSettings(bridge);
  settings.catch(() => {});
  void new NotesApp(root, bridge).start(settings);
}
