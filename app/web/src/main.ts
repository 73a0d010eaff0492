import { nativeBridge } from './bridge';
import { installLifecycle } from './lifecycle';
import { runStartup } from './startup';
import { mountView } from './view';

async function start() {
  const root = document.getElementById('app');
  if (!root) return;
  const view = mountView(root);
  const bridge = nativeBridge();
  const pendingFiles: string[] = [];
  // Listening first: events the program buffered while the page loaded arrive now.
  installLifecycle(bridge, {
    saveAll: async () => {},
    openFiles: (paths) => pendingFiles.push(...paths),
    report: (text) => view.report(text),
  });
  const state = await runStartup(bridge);
  state.openedFiles.push(...pendingFiles.filter((p) => !state.openedFiles.includes(p)));
  view.showStartup(state);
  // When the first page with its vault was shown, for the cold-start benchmark.
  document.documentElement.dataset['readyAt'] = String(Date.now());
  document.documentElement.dataset['ready'] = 'true';
}

void start();
