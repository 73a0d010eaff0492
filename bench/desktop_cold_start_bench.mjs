// Cold start of the desktop program: from the moment the program is started to the
// first page shown with the configured vault, in the real program under a virtual
// display. Run through app/shell/tests/run-gui-tests --plain, as `make bench` does.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { freshFolder, startProgram, waitFor } from '../app/web/tests/gui_harness.mjs';

const kRuns = 5;
const kTargetMs = 1000;

// Each start is timed from the program's launch to the page's own moments: the page's
// navigation (the native start and WebKit's processes), and the page first drawn. The page
// is shown only once whole, with the vault's tree and its first note in the editor, so the
// first page drawn is also the first note shown.
const rows = { navigation: [], shown: [], drawn: [] };
for (let run = 0; run < kRuns; run++) {
  const config = freshFolder('bench-config');
  const vault = freshFolder('bench-vault');
  writeFileSync(join(config, 'config.json'), JSON.stringify({ vault_path: vault, last_opened_file: null, recent_files: [] }));
  const app = await startProgram({ env: { QVL_CONFIG_DIR: config } });
  try {
    await app.ready();
    await waitFor('the first drawing', () => app.driver.executeScript('return document.documentElement.dataset.drawnAt !== undefined'));
    const moments = await app.driver.executeScript(`const data = document.documentElement.dataset;
      return [performance.timeOrigin, Number(data.shownAt), Number(data.drawnAt)];`);
    const startedAt = app.startedAt();
    rows.navigation.push(moments[0] - startedAt);
    rows.shown.push(moments[1] - startedAt);
    rows.drawn.push(moments[2] - startedAt);
  } finally {
    await app.stop();
  }
}
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const worst = (values) => Math.max(...values);
console.log(`\nDesktop program cold start to the first shown page (${kRuns} starts, Xvfb, WebKitGTK)\n`);
console.log(`${'operation'.padEnd(50)} ${'median'.padStart(11)} ${'worst'.padStart(11)}  ${'target'.padEnd(18)} result`);
const line = (label, values, target) =>
  console.log(
    `${label.padEnd(50)} ${median(values).toFixed(0).padStart(8)} ms ${worst(values).toFixed(0).padStart(8)} ms  ` +
      (target ? `${`< ${target} ms`.padEnd(18)} ${median(values) < target ? 'PASS' : 'MISS'}` : ''),
  );
line('quorvel start -> page navigation starts', rows.navigation);
line('quorvel start -> page whole (vault and first note)', rows.shown);
line('quorvel start -> first page drawn (vault, first note)', rows.drawn, kTargetMs);
