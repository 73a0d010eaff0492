// The WebDAV peer of the page's backup tests: rclone serving a folder on loopback with the
// account qvl / dav-pass, ended by the test.
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';

import { waitFor } from './gui_harness.mjs';

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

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
