// The launcher's one tool-server child through an install's life, with the real
// qvl-mcp-server: overlapping client calls reach it one at a time, a switch of
// "mcp/current.json" replaces it without the client reconnecting, and the vault pin of
// the launcher outlives each child.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

import {
  connect, stage, makeVault, authorise, childrenOf, toolServerOf, eventually, tempFolder, listenAsDesktop,
  programVersion,
} from './launcher_support.mjs';

const launcherVaultChanged = {
  error: { code: 'VAULT_CHANGED', message: 'VAULT_CHANGED: 授权笔记库已切换，请重新连接 MCP 后重新读取笔记' },
};
const serverVaultChanged = {
  error: { code: 'VAULT_CHANGED', message: '授权笔记库已切换，请重新加载 MCP 连接后读取笔记' },
};

describe('overlapping calls', () => {
  let root, launcher, desktop, vault;
  before(async () => {
    root = tempFolder('overlap');
    const install = stage(root);
    vault = makeVault(root, 'vault', { 'a.md': 'A', 'b.md': 'B' });
    const config = path.join(root, 'config');
    authorise(config, vault);
    // A running desktop program: the tool server hands it every call and runs calls to
    // it side by side, so whatever keeps two calls apart is the launcher.
    desktop = await listenAsDesktop(config);
    launcher = await connect('client 2.5.0', path.join(install, 'qvl-mcp'), config);
  });
  after(async () => {
    await launcher?.client.close();
    await desktop?.close();
    if (root) fs.rmSync(root, { recursive: true, force: true });
  });

  test('reach the tool server one at a time', async () => {
    const read = (note) => launcher.client.callTool({ name: 'read_note', arguments: { path: note } });
    const answers = { 'a.md': read('a.md'), 'b.md': read('b.md') };
    const status = { vault: fs.realpathSync(vault), enabled: true };
    // Each request runs in a task of its own, so either may take the tool server first.
    const waiting = new Set(Object.keys(answers));
    while (waiting.size > 0) {
      const pin = await desktop.next();
      assert.equal(pin.name, 'get_status');
      pin.answer(status);
      const call = await desktop.next();
      assert.equal(call.name, 'read_note');
      assert.ok(waiting.delete(call.args.path), JSON.stringify(call.args));
      // Held: nothing else reaches the desktop program meanwhile.
      await new Promise((resolve) => setTimeout(resolve, 300));
      assert.equal(desktop.open, 1);
      call.answer({ path: call.args.path, content: `from the desktop: ${call.args.path}` });
    }
    for (const [note, answer] of Object.entries(answers)) {
      assert.deepEqual((await answer).structuredContent, { path: note, content: `from the desktop: ${note}` });
    }
    assert.equal(desktop.requests.length, 4);
    assert.equal(desktop.most, 1);
  });
});

describe('a version switch', () => {
  let root, install, launcher;
  before(async () => {
    root = tempFolder('switch');
    install = stage(root);
    const vault = makeVault(root, 'vault', { 'a.md': 'A' });
    const config = path.join(root, 'config');
    authorise(config, vault);
    launcher = await connect('sdk 1.32.2', path.join(install, 'qvl-mcp'), config);
  });
  after(async () => {
    await launcher?.client.close();
    if (root) fs.rmSync(root, { recursive: true, force: true });
  });

  test('starts the new version for the next call, without the client reconnecting', async () => {
    const { client } = launcher;
    const bundleVersion = async () => {
      const status = await client.callTool({ name: 'get_status', arguments: {} });
      assert.equal(status.isError, false, JSON.stringify(status));
      return status.structuredContent.mcpBundleVersion;
    };
    assert.equal(await bundleVersion(), programVersion);
    const old = toolServerOf(launcher.pid);
    assert.equal(old.exe, fs.realpathSync(path.join(install, 'mcp', programVersion, 'qvl-mcp-server')));
    const pointer = fs.readFileSync(path.join(install, 'mcp', 'current.json'));

    stage(root, '1.4.4');
    assert.deepEqual(fs.readFileSync(path.join(install, 'mcp', 'previous.json')), pointer);
    assert.equal(await bundleVersion(), '1.4.4');
    const replacement = toolServerOf(launcher.pid);
    assert.notEqual(replacement.pid, old.pid);
    assert.equal(replacement.exe, fs.realpathSync(path.join(install, 'mcp', '1.4.4', 'qvl-mcp-server')));
    // The old child was stopped, not left beside the new one.
    assert.ok(await eventually(() => !childrenOf(launcher.pid).some((c) => c.pid === old.pid)));

    const read = await client.callTool({ name: 'read_note', arguments: { path: 'a.md' } });
    assert.equal(read.structuredContent.content, 'A');
    // Reused from here on.
    assert.equal(await bundleVersion(), '1.4.4');
    assert.equal(toolServerOf(launcher.pid).pid, replacement.pid);
  });
});

describe('the vault pin', () => {
  let root, install, config, first, second, launcher, again;
  before(async () => {
    root = tempFolder('pin');
    install = stage(root);
    first = makeVault(root, 'first', { 'a.md': 'A' });
    second = makeVault(root, 'second', { 'b.md': 'B' });
    config = path.join(root, 'config');
    authorise(config, first);
    launcher = await connect('sdk 1.32.2', path.join(install, 'qvl-mcp'), config);
  });
  after(async () => {
    await launcher?.client.close();
    await again?.client.close();
    if (root) fs.rmSync(root, { recursive: true, force: true });
  });

  test('outlives a replacement of the tool server; a new launcher pins afresh', async () => {
    const call = (client, name, args) => client.callTool({ name, arguments: args });
    const create = (client, note, id) => call(client, 'create_note', { path: note, content: 'x', operationId: id });
    assert.equal((await call(launcher.client, 'read_note', { path: 'a.md' })).isError, false);

    // The user grants another vault. The running tool server refuses by itself.
    authorise(config, second);
    const refusedByServer = await create(launcher.client, 'b2.md', 'pin-1');
    assert.deepEqual(refusedByServer.structuredContent, serverVaultChanged);

    // A new tool server reports the other vault: the launcher refuses every call itself,
    // get_status included, and none reaches a tool.
    const old = toolServerOf(launcher.pid);
    stage(root, '1.4.4');
    for (const [name, args] of [['get_status', {}], ['create_note', { path: 'b2.md', content: 'x', operationId: 'pin-2' }]]) {
      const refused = await call(launcher.client, name, args);
      assert.equal(refused.isError, true);
      assert.deepEqual(refused.structuredContent, launcherVaultChanged, name);
      assert.deepEqual(JSON.parse(refused.content[0].text), launcherVaultChanged);
    }
    assert.notEqual(toolServerOf(launcher.pid).pid, old.pid);
    assert.equal(fs.existsSync(path.join(second, 'b2.md')), false);

    // A client that reconnects gets a new launcher, pinned to the vault granted now.
    again = await connect('sdk 1.32.2', path.join(install, 'qvl-mcp'), config);
    const created = await create(again.client, 'b2.md', 'pin-3');
    assert.equal(created.isError, false, JSON.stringify(created));
    assert.equal(fs.readFileSync(path.join(second, 'b2.md'), 'utf8'), 'x');
  });
});
