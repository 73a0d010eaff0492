// The official MCP TypeScript clients against the real qvl-mcp-server:
// @modelcontextprotocol/sdk 1.32.2, and @modelcontextprotocol/client 2.5.0 in its default
// handshake mode, pinned to the stateless revision 2026-07-28, and in its automatic
// negotiation. The packages are the pinned install of mcp/tests/e2e.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const serverProgram = process.env.QVL_MCP_SERVER;
const packages = process.env.QVL_MCP_E2E_PACKAGES;
const programVersion = process.env.QVL_PROGRAM_VERSION;
if (!serverProgram) throw new Error('QVL_MCP_SERVER must name the built qvl-mcp-server');
if (!programVersion) throw new Error('QVL_PROGRAM_VERSION must name the version of the build');
if (!packages) throw new Error('QVL_MCP_E2E_PACKAGES must name the folder of the pinned MCP clients');

const { ClientV1, StdioV1, ClientV2, StdioV2 } = await import(
  pathToFileURL(path.join(packages, 'official_clients.mjs')).href
);

const instructions =
  '仅操作授权笔记库。先搜索确定路径，再 read_note 获取 revision/headingId。' +
  '写入使用唯一 operationId，同一请求重试复用该 id。' +
  'UNSAVED_CHANGES 时先 save_current_note，再重新读取。' +
  '批量操作必须展示 plan_changes 清单并取得使用者确认才 apply_changes。' +
  '图片只存本地附件；不读取 API Key、不删除笔记。' +
  'App 不可用时 Word/PDF 和选区工具不可用。';

const args = ['--config-dir', '/nonexistent/qvl-e2e-config'];

const flavours = [
  {
    name: 'sdk 1.32.2',
    era: 'legacy',
    connect: async () => {
      const transport = new StdioV1({ command: serverProgram, args, stderr: 'pipe' });
      const client = new ClientV1({ name: 'e2e-sdk', version: '1.32.2' });
      await client.connect(transport);
      return { client, transport, call: (p) => client.callTool(p) };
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
      const transport = new StdioV2({ command: serverProgram, args, stderr: 'pipe' });
      const client = new ClientV2({ name: 'e2e-client', version: '2.5.0' }, versionNegotiation ? { versionNegotiation } : {});
      await client.connect(transport);
      return { client, transport, call: (p) => client.callTool(p) };
    },
  })),
];

for (const flavour of flavours) {
  describe(flavour.name, () => {
    let session;
    let stderr = '';
    before(async () => {
      session = await flavour.connect();
      session.transport.stderr.on('data', (chunk) => {
        stderr += chunk.toString('utf8');
      });
    });
    after(async () => {
      await session?.client.close();
    });

    test('knows the server by its identity, capabilities and instructions', () => {
      const { client } = session;
      assert.deepEqual({ ...client.getServerVersion() }, { name: 'qvl-notes', version: programVersion });
      assert.deepEqual(client.getServerCapabilities(), { tools: {} });
      const given = client.getInstructions();
      assert.equal(given, instructions);
      assert.equal(Buffer.byteLength(given, 'utf8'), 426);
      if (client.getNegotiatedProtocolVersion) {
        assert.equal(client.getNegotiatedProtocolVersion(), flavour.era === 'modern' ? '2026-07-28' : '2025-11-25');
      }
    });

    test('lists the twenty tools, and a call without a grant is a tool error, not a protocol error', async () => {
      const { tools } = await session.client.listTools();
      assert.equal(tools.length, 20);
      const result = await session.call({ name: 'get_status', arguments: {} });
      assert.equal(result.isError, true);
      const error = { error: { code: 'PERMISSION_DENIED', message: '请先在 App 中授权笔记库' } };
      assert.deepEqual(result.structuredContent, error);
      assert.deepEqual(result.content, [{ type: 'text', text: JSON.stringify(error) }]);
    });

    test('writes nothing to standard error while it serves', () => {
      assert.equal(stderr, '');
    });
  });
}
