// What the AI tests of the real program need beside it: a Secret Service for the key and
// the tests' loopback chat-completions server, which records every request it gets.
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { freshFolder, waitFor } from './gui_harness.mjs';

const chatServer = new URL('../../../test-support/chat_completions_server.py', import.meta.url).pathname;

// gnome-keyring on the test's private bus, unlocked before anything asks it (a locked one
// would prompt on the display and hang the call).
export async function startSecretService() {
  const daemon = spawn('gnome-keyring-daemon', ['--foreground', '--unlock', '--components=secrets'], { stdio: ['pipe', 'ignore', 'ignore'] });
  daemon.stdin.end('qvl-test');
  await waitFor('the Secret Service', () => {
    const probe = spawnSync('dbus-send', ['--session', '--print-reply', '--dest=org.freedesktop.DBus', '/org/freedesktop/DBus',
      'org.freedesktop.DBus.NameHasOwner', 'string:org.freedesktop.secrets'], { encoding: 'utf8' });
    return probe.stdout.includes('boolean true');
  });
  return daemon;
}

// The server answers its script's entries in turn; `answer` gives it a new script.
export async function startChatServer(answers = []) {
  const folder = freshFolder('chat');
  const script = join(folder, 'script.json');
  const log = join(folder, 'requests.jsonl');
  writeFileSync(script, JSON.stringify(answers));
  writeFileSync(log, '');
  const child = spawn('/usr/bin/python3', [chatServer, script, log], { stdio: ['pipe', 'pipe', 'inherit'] });
  const port = await new Promise((resolve, reject) => {
    child.once('error', reject);
    child.stdout.once('data', (chunk) => resolve(Number(String(chunk).trim())));
  });
  return {
    port,
    baseUrl: `http://127.0.0.1:${port}/v1`,
    answer: (...next) => writeFileSync(script, JSON.stringify(next)),
    requests: () => (existsSync(log) ? readFileSync(log, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line)) : []),
    // The requests whose client hung up before their delayed answer.
    aborted: () => (existsSync(`${log}.aborted`) ? readFileSync(`${log}.aborted`, 'utf8').split('\n').filter(Boolean).length : 0),
    stop: () => child.stdin.end(),
  };
}
