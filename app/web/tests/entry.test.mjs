// The program's entry before any window: the start-up refusal and a failed setup.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { copyFileSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { freshFolder, program } from './gui_harness.mjs';

const kRefusal = 'Quorvel正在更新，或 App 与 MCP 不配套。请完成完整安装包的安装后再打开。';

function startTicks(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[19]);
}

test('a live update lease beside the program refuses the start without a window', async () => {
  const install = freshFolder('install');
  const copy = join(install, 'quorvel');
  copyFileSync(program, copy);
  const installer = spawn('sleep', ['60']);
  try {
    const lease = JSON.stringify({ owner: installer.pid, started: startTicks(installer.pid) });
    const env = { ...process.env, QVL_CONFIG_DIR: freshFolder('config') };
    delete env.DISPLAY;
    for (const [name, content, refused] of [
      ['live lease', lease, true],
      ['unreadable lease', '{"owner":', true],
    ]) {
      spawnSync('sh', ['-c', 'printf %s "$1" > "$2"', 'sh', content, join(install, '.qvl-update.json')]);
      const run = spawnSync(copy, [], { env, timeout: 20000, encoding: 'utf8' });
      assert.equal(run.status, 1, name);
      assert.equal(run.stderr.includes(kRefusal), refused, `${name}: ${run.stderr}`);
    }
  } finally {
    installer.kill();
  }
});

test('a relative or empty QVL_CONFIG_DIR ends the start-up with a failure', () => {
  for (const value of ['relative/config', '']) {
    const run = spawnSync(program, [], { env: { ...process.env, QVL_CONFIG_DIR: value }, timeout: 20000, encoding: 'utf8' });
    assert.notEqual(run.status, 0, value);
    assert.match(run.stderr, /Failed to setup app: QVL_CONFIG_DIR 必须是绝对路径/, value);
  }
});
