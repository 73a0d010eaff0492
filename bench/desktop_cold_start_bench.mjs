// Cold start of the desktop program: from the moment the program is started to the
// first page shown with the configured vault, in the real program under a virtual
// display. Run through app/shell/tests/run-gui-tests --plain, as `make bench` does.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { freshFolder, startProgram } from '../app/web/tests/gui_harness.mjs';

const kRuns = 5;
const kTargetMs = 1000;

const times = [];
for (let run = 0; run < kRuns; run++) {
  const config = freshFolder('bench-config');
  const vault = freshFolder('bench-vault');
  writeFileSync(join(config, 'config.json'), JSON.stringify({ vault_path: vault, last_opened_file: null, recent_files: [] }));
  const app = await startProgram({ env: { QVL_CONFIG_DIR: config } });
  try {
    const readyAt = Number(await app.driver.executeScript('return document.documentElement.dataset.readyAt'));
    times.push(readyAt - app.startedAt());
  } finally {
    await app.stop();
  }
}
times.sort((a, b) => a - b);
const median = times[Math.floor(times.length / 2)];
const worst = times[times.length - 1];
console.log(`\nDesktop program cold start to the first shown page (${kRuns} starts, Xvfb, WebKitGTK)\n`);
console.log(`${'operation'.padEnd(50)} ${'median'.padStart(11)} ${'worst'.padStart(11)}  ${'target'.padEnd(18)} result`);
console.log(
  `${'quorvel start -> vault shown'.padEnd(50)} ${median.toFixed(0).padStart(8)} ms ${worst.toFixed(0).padStart(8)} ms  ` +
    `${`< ${kTargetMs} ms`.padEnd(18)} ${median < kTargetMs ? 'PASS' : 'MISS'}`,
);
