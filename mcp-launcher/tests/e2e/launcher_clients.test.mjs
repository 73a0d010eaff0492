// The official MCP TypeScript clients start qvl-mcp from an install folder laid out as
// the installer writes it, and qvl-mcp starts the real qvl-mcp-server as its child.
// The packages are the pinned install of mcp/tests/e2e.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const launcherProgram = process.env.QVL_MCP_LAUNCHER;
const serverProgram = process.env.QVL_MCP_SERVER;
const packages = process.env.QVL_MCP_E2E_PACKAGES;
if (!launcherProgram || !serverProgram || !packages) {
  throw new Error('QVL_MCP_LAUNCHER, QVL_MCP_SERVER and QVL_MCP_E2E_PACKAGES must be set');
}
const require = createRequire(path.join(packages, 'package.json'));
const { Client: ClientV1 } = require('@modelcontextprotocol/sdk/client/index.js');
const { StdioClientTransport: StdioV1 } = require('@modelcontextprotocol/sdk/client/stdio.js');
const { Client: ClientV2 } = require('@modelcontextprotocol/client');
const { StdioClientTransport: StdioV2 } = require('@modelcontextprotocol/client/stdio');

const sha = (file) => createHash('sha256').update(fs.readFileSync(file)).digest('hex');

// An install folder: the launcher, the tool server in its version folder, a stand-in
// for the desktop program, the version pointer and the pair with the real hashes.
function layOutInstall() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'qvl-launcher-e2e-'));
  fs.mkdirSync(path.join(root, 'mcp', '1.4.3'), { recursive: true });
  fs.copyFileSync(launcherProgram, path.join(root, 'qvl-mcp'));
  fs.copyFileSync(serverProgram, path.join(root, 'mcp', '1.4.3', 'qvl-mcp-server'));
  fs.chmodSync(path.join(root, 'qvl-mcp'), 0o755);
  fs.chmodSync(path.join(root, 'mcp', '1.4.3', 'qvl-mcp-server'), 0o755);
  fs.writeFileSync(path.join(root, 'quorvel'), 'desktop program stand-in');
  const bundle = JSON.stringify({
    version: '1.4.3',
    serverSha256: sha(path.join(root, 'mcp', '1.4.3', 'qvl-mcp-server')),
    appSha256: sha(path.join(root, 'quorvel')),
    launcherSha256: sha(path.join(root, 'qvl-mcp')),
  });
  fs.writeFileSync(path.join(root, 'mcp', 'current.json'), bundle);
  const b = JSON.parse(bundle);
  fs.writeFileSync(path.join(root, '.qvl-pair.json'), `{"app":"${b.appSha256}","mcp":"${b.launcherSha256}","server":${bundle}}`);
  return root;
}

// A lease held by this very process, so the launcher sees a live installer.
function takeLease(root) {
  const stat = fs.readFileSync('/proc/self/stat', 'utf8');
  const started = stat.slice(stat.lastIndexOf(')') + 2).split(' ')[19];
  fs.writeFileSync(path.join(root, '.qvl-update.json'), `{"owner":${process.pid},"started":${started}}`);
}

const clients = {
  'sdk 1.32.2': () => [new ClientV1({ name: 'e2e-v1', version: '1.0.0' }), StdioV1],
  'client 2.5.0': () => [new ClientV2({ name: 'e2e-v2', version: '1.0.0' }), StdioV2],
};

for (const [label, make] of Object.entries(clients)) {
  describe(`qvl-mcp through ${label}`, () => {
    let root;
    let client;
    before(async () => {
      root = layOutInstall();
      const [c, Stdio] = make();
      client = c;
      const config = fs.mkdtempSync(path.join(os.tmpdir(), 'qvl-launcher-e2e-config-'));
      await client.connect(new Stdio({ command: path.join(root, 'qvl-mcp'), args: ['--config-dir', config], stderr: 'pipe' }));
    });
    after(async () => {
      await client.close();
      fs.rmSync(root, { recursive: true, force: true });
    });

    test('adopts the tool server identity', () => {
      const info = client.getServerVersion();
      assert.equal(info.name, 'qvl-notes');
      assert.equal(info.version, '1.4.3');
    });

    test('forwards tools/list and tools/call', async () => {
      const listed = await client.listTools();
      assert.ok(Array.isArray(listed.tools));
      const called = await client.callTool({ name: 'no_such_tool', arguments: {} });
      assert.equal(called.isError, true);
      assert.equal(typeof called.structuredContent.error.code, 'string');
    });

    test('refuses during a lease and serves after it', async () => {
      takeLease(root);
      await assert.rejects(client.listTools(), (e) => String(e.message).includes('UPDATE_IN_PROGRESS'));
      const refused = await client.callTool({ name: 'get_status', arguments: {} });
      assert.equal(refused.isError, true);
      assert.equal(refused.structuredContent.error.code, 'UPDATE_IN_PROGRESS');
      fs.rmSync(path.join(root, '.qvl-update.json'));
      const listed = await client.listTools();
      assert.ok(Array.isArray(listed.tools));
    });
  });
}
