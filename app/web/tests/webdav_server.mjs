// The WebDAV peer of the page's backup tests: rclone serving a folder on loopback with the
// account qvl / dav-pass, ended by the test; and what the page showed of the backup, for
// a failure's report.
import { spawn } from 'node:child_process';

import { freePort, waitFor } from './gui_harness.mjs';

export async function startRclone(root) {
  const port = await freePort();
  const child = spawn('rclone', ['serve', 'webdav', root, '--addr', `127.0.0.1:${port}`, '--user', 'qvl', '--pass', 'dav-pass',
    '--config', '/dev/null'], { stdio: ['ignore', 'ignore', 'inherit'] });
  await waitFor('rclone', async () => {
    try {
      return (await fetch(`http://127.0.0.1:${port}/`, { method: 'PROPFIND', headers: { Depth: '0' } })).status === 401;
    } catch {
      return false;
    }
  });
  return { child, url: `http://127.0.0.1:${port}` };
}

// The schedule's line and the tab's status line, as the page shows them.
export async function webDavShown(driver) {
  const text = (id) => driver.executeScript('return document.getElementById(arguments[0])?.textContent ?? null', id);
  return `sync state: ${await text('webdav-sync-state')} | status: ${await text('webdav-status')}`;
}
