// The official MCP TypeScript clients against qvl-mcp-test-server (built on qvl::mcp):
// @modelcontextprotocol/sdk 1.32.2, and @modelcontextprotocol/client 2.5.0 in its
// default handshake mode, pinned to the stateless revision 2026-07-28, and in its
// automatic negotiation.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const packages = process.env.QVL_MCP_E2E_PACKAGES;
if (!packages) throw new Error('QVL_MCP_E2E_PACKAGES must name the folder of the pinned MCP clients');
const { ClientV1, StdioV1, ClientV2, StdioV2 } = await import(
  pathToFileURL(path.join(packages, 'official_clients.mjs')).href
);

const serverProgram = process.env.QVL_MCP_TEST_SERVER;
if (!serverProgram) throw new Error('QVL_MCP_TEST_SERVER must name the built qvl-mcp-test-server');

// A result schema that accepts any object, for requests of methods no schema knows.
const anyResult = {
  '~standard': { version: 1, vendor: 'qvl-e2e', validate: (value) => ({ value }) },
};

// Collects the server's standard error so a test can wait for what the echo tool
// reports there ("echo: waiting", "echo: cancelled").
function watchStderr(transport) {
  let text = '';
  const waiters = [];
  transport.stderr.on('data', (chunk) => {
    text += chunk.toString('utf8');
    for (const w of [...waiters]) w();
  });
  return (needle, count = 1) =>
    new Promise((resolve) => {
      const check = () => {
        if (text.split(needle).length - 1 >= count) {
          waiters.splice(waiters.indexOf(check), 1);
          resolve();
        }
      };
      waiters.push(check);
      check();
    });
}

const flavours = [
  {
    name: 'sdk 1.32.2',
    era: 'legacy',
    connect: async () => {
      const transport = new StdioV1({ command: serverProgram, args: [], stderr: 'pipe' });
      const stderr = watchStderr(transport);
      const client = new ClientV1({ name: 'e2e-sdk', version: '1.32.2' });
      const errors = [];
      client.onerror = (error) => errors.push(error);
      await client.connect(transport);
      return { client, stderr, errors, call: (p, signal, timeout) => client.callTool(p, undefined, { signal, ...(timeout ? { timeout } : {}) }) };
    },
  },
  ...[
    ['client 2.5.0 handshake mode', 'legacy', undefined],
    ['client 2.5.0 pinned to 2026-07-28', 'modern', { mode: { pin: '2026-07-28' } }],
    ['client 2.5.0 automatic negotiation', 'modern', { mode: 'auto' }],
  ].map(([name, era, versionNegotiation]) => ({
    name,
    era,
    connect: async () => {
      const transport = new StdioV2({ command: serverProgram, args: [], stderr: 'pipe' });
      const stderr = watchStderr(transport);
      const client = new ClientV2({ name: 'e2e-client', version: '2.5.0' }, versionNegotiation ? { versionNegotiation } : {});
      const errors = [];
      client.onerror = (error) => errors.push(error);
      await client.connect(transport);
      return { client, stderr, errors, call: (p, signal, timeout) => client.callTool(p, { signal, ...(timeout ? { timeout } : {}) }) };
    },
  })),
];

for (const flavour of flavours) {
  describe(flavour.name, () => {
    let session;
    before(async () => {
      session = await flavour.connect();
    });
    after(async () => {
      await session?.client.close();
    });

    test('connects and knows the server', () => {
      const { client } = session;
      assert.equal(client.getServerVersion()?.name, 'qvl-mcp-test-server');
      assert.equal(client.getInstructions(), 'Echo server for tests.');
      assert.deepEqual(client.getServerCapabilities()?.tools, {});
      if (client.getNegotiatedProtocolVersion) {
        const expected = flavour.era === 'modern' ? '2026-07-28' : '2025-11-25';
        assert.equal(client.getNegotiatedProtocolVersion(), expected);
      }
    });

    test('lists and calls the echo tool', async () => {
      const { tools } = await session.client.listTools();
      assert.deepEqual(tools.map((t) => t.name), ['echo']);
      const result = await session.call({ name: 'echo', arguments: { text: 'héllo 笔记' } });
      assert.deepEqual(result.content, [{ type: 'text', text: 'héllo 笔记' }]);
      assert.deepEqual(result.structuredContent, { text: 'héllo 笔记' });
    });

    test('ping', async () => {
      if (flavour.era === 'modern') {
        // The stateless revision has no ping; the client refuses it itself.
        await assert.rejects(session.client.ping());
      } else {
        assert.deepEqual(await session.client.ping(), {});
      }
    });

    test('an unknown method is refused with -32601 and its name', async () => {
      await assert.rejects(session.client.request({ method: 'qvl/unknown', params: {} }, anyResult), (error) => {
        assert.equal(error.code, -32601);
        assert.match(error.message, /qvl\/unknown/);
        return true;
      });
    });

    test('a 25 MiB argument passes', async () => {
      const text = 'x'.repeat(25 * 1024 * 1024 - 3) + '笔';
      // A minute is the clients' own limit; 25 MiB each way under ThreadSanitizer, beside
      // the rest of the suite, can take longer.
      const result = await session.call({ name: 'echo', arguments: { text, summary: true } }, undefined, 240000);
      assert.deepEqual(result.structuredContent, {
        length: Buffer.byteLength(text),
        sha256: createHash('sha256').update(text).digest('hex'),
      });
    });

    test('a cancelled call is stopped and not answered', async () => {
      const controller = new AbortController();
      const pending = session.call({ name: 'echo', arguments: { text: 'x', wait: true } }, controller.signal);
      pending.catch(() => {});
      await session.stderr('echo: waiting');
      controller.abort('stop');
      await assert.rejects(pending);
      await session.stderr('echo: cancelled');
      const after = await session.call({ name: 'echo', arguments: { text: 'still here' } });
      assert.equal(after.content[0].text, 'still here');
      // A late answer to the cancelled request would show up here as a response to an
      // unknown id; so would any line the clients could not parse.
      assert.deepEqual(session.errors.map(String), []);
    });
  });
}
