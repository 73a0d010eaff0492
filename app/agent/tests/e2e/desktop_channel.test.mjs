// The real qvl-mcp-server, driven by the official TypeScript client, reaches the
// desktop program's agent socket (its agent side without a window, qvl-agent-host), and
// takes its local road again once the desktop side is gone.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { once } from 'node:events';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const serverProgram = process.env.QVL_MCP_SERVER;
const coreDemo = process.env.QVL_CORE_DEMO;
const agentHost = process.env.QVL_AGENT_HOST;
const packages = process.env.QVL_MCP_E2E_PACKAGES;
for (const [name, value] of Object.entries({ serverProgram, coreDemo, agentHost, packages })) {
  if (!value) throw new Error(`${name} is not set`);
}
const { ClientV1, StdioV1 } = await import(pathToFileURL(path.join(packages, 'official_clients.mjs')).href);

async function listedPaths(client) {
  const result = await client.callTool({ name: 'list_notes', arguments: {} });
  assert.notEqual(result.isError, true, result.content[0].text);
  return result.content[0].text;
}

test('a tool call goes over the agent socket while the desktop side runs, locally after', async () => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'qvl-desktop-e2e-'));
  try {
    const config = path.join(root, 'config');
    const vault = path.join(root, 'vault');
    fs.mkdirSync(path.join(vault, '日记'), { recursive: true });
    fs.writeFileSync(path.join(vault, '日记', 'today.md'), '# 今天\n');
    execFileSync(coreDemo, ['authorise', config, vault, 'write'], { stdio: ['ignore', 'ignore', 'inherit'] });

    const host = spawn(agentHost, [config, vault], { stdio: ['pipe', 'pipe', 'inherit'] });
    const [ready] = await once(host.stdout, 'data');
    assert.equal(ready.toString('utf8'), 'serving\n');

    const transport = new StdioV1({ command: serverProgram, args: ['--config-dir', config], stderr: 'pipe' });
    const client = new ClientV1({ name: 'e2e-desktop', version: '1.0.0' });
    await client.connect(transport);
    try {
      // The desktop side holds the vault's session lock, so only the socket can answer.
      assert.match(await listedPaths(client), /日记\/today\.md/);

      host.stdin.end();
      const [code] = await once(host, 'exit');
      assert.equal(code, 0);
      assert.match(await listedPaths(client), /日记\/today\.md/);
    } finally {
      await client.close();
      if (host.exitCode === null) host.kill();
    }
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
});
