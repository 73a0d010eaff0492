// The official MCP TypeScript clients start qvl-mcp from an install laid out by
// scripts/stage-install, and qvl-mcp starts the real qvl-mcp-server as its child, which
// runs the tools on a small vault granted with the agent core's own grant writer. What
// the launcher answers is compared with what the same tool server answers when a client
// talks to it directly.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

import {
  clients, connect, stage, makeVault, authorise, takeLease, releaseLease,
  childrenOf, toolServerOf, eventually, tempFolder,
  programVersion,
} from './launcher_support.mjs';

const leaseText = 'UPDATE_IN_PROGRESS: 正在更新；等待安装完成后重试，同一写入沿用原 operationId';

for (const flavour of Object.keys(clients)) {
  describe(`qvl-mcp through ${flavour}`, () => {
    let root, install, vault, config, launcher;
    // The tool server's own answers, asked directly of the staged program.
    const direct = {};
    before(async () => {
      root = tempFolder('clients');
      install = stage(root);
      vault = makeVault(root, 'vault', { 'hello.md': '# Hello\n\nworld\n' });
      config = path.join(root, 'config');
      authorise(config, vault);

      const server = await connect(flavour, path.join(install, 'mcp', programVersion, 'qvl-mcp-server'), config);
      direct.identity = { ...server.client.getServerVersion() };
      direct.capabilities = server.client.getServerCapabilities();
      direct.instructions = server.client.getInstructions();
      direct.tools = await server.client.listTools();
      direct.status = await server.client.callTool({ name: 'get_status', arguments: {} });
      direct.unknown = await server.client.callTool({ name: 'no_such_tool', arguments: {} });
      await server.client.close();

      launcher = await connect(flavour, path.join(install, 'qvl-mcp'), config);
    });
    after(async () => {
      await launcher?.client.close();
      if (root) fs.rmSync(root, { recursive: true, force: true });
    });

    test('answers initialize with the identity of the tool server it started', () => {
      const { client } = launcher;
      assert.deepEqual({ ...client.getServerVersion() }, { name: 'qvl-notes', version: programVersion });
      assert.deepEqual({ ...client.getServerVersion() }, direct.identity);
      assert.deepEqual(client.getServerCapabilities(), direct.capabilities);
      assert.equal(client.getInstructions(), direct.instructions);
      assert.ok(direct.instructions.length > 0);
      // Started before the client's first request, from the accepted version folder.
      assert.equal(toolServerOf(launcher.pid).exe, fs.realpathSync(path.join(install, 'mcp', programVersion, 'qvl-mcp-server')));
    });

    test('forwards tools/list and tools/call to the tool server, which runs them on the vault', async () => {
      const { client } = launcher;
      const listed = await client.listTools();
      assert.equal(listed.tools.length, 20);
      assert.deepEqual(listed, direct.tools);

      const read = await client.callTool({ name: 'read_note', arguments: { path: 'hello.md' } });
      assert.equal(read.isError, false);
      assert.equal(read.structuredContent.content, '# Hello\n\nworld\n');
      assert.deepEqual(JSON.parse(read.content[0].text), read.structuredContent);

      const created = await client.callTool({
        name: 'create_note', arguments: { path: 'from-ai.md', content: '写入', operationId: `e2e-${flavour.replace(/\W/g, '-')}` },
      });
      assert.equal(created.isError, false, JSON.stringify(created));
      assert.equal(created.structuredContent.status, 'committed');
      assert.equal(fs.readFileSync(path.join(vault, 'from-ai.md'), 'utf8'), '写入');

      // The tool server's own refusal comes back as it wrote it.
      const unknown = await client.callTool({ name: 'no_such_tool', arguments: {} });
      assert.equal(unknown.isError, true);
      assert.deepEqual(unknown, direct.unknown);
    });

    test('get_status gains the bundle and launcher versions in both of its items', async () => {
      const status = await launcher.client.callTool({ name: 'get_status', arguments: {} });
      assert.equal(status.isError, false);
      const value = status.structuredContent;
      assert.equal(value.vault, fs.realpathSync(vault));
      assert.equal(value.mcpVersion, programVersion);
      assert.equal(value.updateProtocol, 2);
      assert.equal(value.mcpBundleVersion, programVersion);
      assert.equal(value.launcherVersion, '0.1.0');
      // Exactly the tool server's answer plus the two members.
      assert.equal(direct.status.isError, false);
      assert.deepEqual(value, { ...direct.status.structuredContent, mcpBundleVersion: programVersion, launcherVersion: '0.1.0' });
      assert.equal(status.content.length, 1);
      assert.equal(status.content[0].type, 'text');
      assert.deepEqual(JSON.parse(status.content[0].text), value);
    });

    test('refuses during an update lease, stays connected, and serves a new tool server after it', async () => {
      const { client } = launcher;
      const before = toolServerOf(launcher.pid);
      takeLease(install);
      try {
        await assert.rejects(client.listTools(), (e) => {
          assert.equal(e.code, -32603);
          assert.ok(String(e.message).includes(leaseText), e.message);
          return true;
        });
        const refused = await client.callTool({ name: 'get_status', arguments: {} });
        assert.equal(refused.isError, true);
        assert.deepEqual(refused.structuredContent, { error: { code: 'UPDATE_IN_PROGRESS', message: leaseText } });
        assert.deepEqual(JSON.parse(refused.content[0].text), refused.structuredContent);
        // The tool server sees the lease and leaves by itself.
        assert.ok(await eventually(() => !childrenOf(launcher.pid).some((c) => c.pid === before.pid)),
          'the tool server still runs under the lease');
      } finally {
        releaseLease(install);
      }
      const listed = await client.listTools();
      assert.deepEqual(listed, direct.tools);
      const status = await client.callTool({ name: 'get_status', arguments: {} });
      assert.equal(status.isError, false, JSON.stringify(status));
      assert.equal(status.structuredContent.vault, fs.realpathSync(vault));
      // A new child of the same launcher: the client never reconnected.
      assert.notEqual(toolServerOf(launcher.pid).pid, before.pid);
    });
  });
}
